# Zuroz Ader EV toolkit 2026.08.19-minimal: checks that everything install.ps1
# recorded in patch-install.json is present next to this script. Changes nothing.
[CmdletBinding()]
param()
$ErrorActionPreference = 'Stop'
$MarkerName = 'patch-install.json'

try {
  $root = $PSScriptRoot
  $marker = Join-Path $root $MarkerName
  if (-not (Test-Path -LiteralPath $marker -PathType Leaf)) {
    [Console]::Error.WriteLine("No installation record in $root.")
    exit 1
  }
  $record = Get-Content -LiteralPath $marker -Raw | ConvertFrom-Json
  $missing = 0
  foreach ($name in $record.files) {
    if (Test-Path -LiteralPath (Join-Path $root $name) -PathType Leaf) {
      Write-Output "ok: $name"
    } else {
      [Console]::Error.WriteLine("missing: $name")
      $missing++
    }
  }
  if ($missing -gt 0) { exit 1 }
  Write-Output "Zuroz Ader EV $($record.toolkitVersion) is complete."
  exit 0
} catch {
  [Console]::Error.WriteLine("Verify failed: $($_.Exception.Message)")
  exit 1
}
