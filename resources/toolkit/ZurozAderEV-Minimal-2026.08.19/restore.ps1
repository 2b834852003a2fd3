# Zuroz Ader EV toolkit 2026.08.19-minimal: removes exactly what install.ps1
# created (the files listed in patch-install.json, the record itself, and the
# folder when install.ps1 made it and nothing else is left in it).
[CmdletBinding()]
param()
$ErrorActionPreference = 'Stop'
$MarkerName = 'patch-install.json'
# Only names install.ps1 can write are removed, whatever the record says.
$Known = @('verify.ps1', 'restore.ps1', 'Zuroz Ader EV.lnk')

try {
  $root = $PSScriptRoot
  $marker = Join-Path $root $MarkerName
  if (-not (Test-Path -LiteralPath $marker -PathType Leaf)) {
    [Console]::Error.WriteLine("No installation record in $root.")
    exit 1
  }
  $record = Get-Content -LiteralPath $marker -Raw | ConvertFrom-Json
  foreach ($name in $record.files) {
    if ($Known -notcontains $name) { continue }
    $path = Join-Path $root $name
    if (Test-Path -LiteralPath $path -PathType Leaf) {
      Write-Output "Removing $name"
      Remove-Item -LiteralPath $path -Force
    }
  }
  Remove-Item -LiteralPath $marker -Force
  if ($record.createdRoot -and -not (Get-ChildItem -LiteralPath $root -Force)) {
    Write-Output "Removing $root"
    Remove-Item -LiteralPath $root -Force
  }
  Write-Output 'Zuroz Ader EV was removed.'
  exit 0
} catch {
  [Console]::Error.WriteLine("Restore failed: $($_.Exception.Message)")
  exit 1
}
