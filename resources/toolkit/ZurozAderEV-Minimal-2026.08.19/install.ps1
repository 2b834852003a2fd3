# Zuroz Ader EV toolkit 2026.08.19-minimal: installs its verify and restore
# scripts, the marker patch-install.json and the "Zuroz Ader EV" shortcut into
# -OutputRoot. The marker lists everything this script created, so restore.ps1
# removes exactly that. Runs unattended; progress on stdout, errors on stderr.
[CmdletBinding()]
param(
  [Parameter(Mandatory = $true)][string]$OutputRoot,
  [switch]$Force
)
$ErrorActionPreference = 'Stop'
$ToolkitVersion = '2026.08.19-minimal'
$MarkerName = 'patch-install.json'
$ShortcutName = 'Zuroz Ader EV.lnk'

try {
  $marker = Join-Path $OutputRoot $MarkerName
  $createdRoot = $false
  if (Test-Path -LiteralPath $marker -PathType Leaf) {
    if (-not $Force) {
      [Console]::Error.WriteLine("The toolkit is already installed in $OutputRoot (use -Force to reinstall).")
      exit 1
    }
    # A reinstall keeps the first install's record of whether it made the folder.
    $previous = Get-Content -LiteralPath $marker -Raw | ConvertFrom-Json
    $createdRoot = [bool]$previous.createdRoot
  }
  if (-not (Test-Path -LiteralPath $OutputRoot -PathType Container)) {
    Write-Output "Creating $OutputRoot"
    New-Item -ItemType Directory -Path $OutputRoot -Force | Out-Null
    $createdRoot = $true
  }

  foreach ($script in @('verify.ps1', 'restore.ps1')) {
    Write-Output "Copying $script"
    Copy-Item -LiteralPath (Join-Path $PSScriptRoot $script) -Destination (Join-Path $OutputRoot $script) -Force
  }

  $package = Get-AppxPackage -Name OpenAI.Codex | Sort-Object Version -Descending | Select-Object -First 1
  if (-not $package) {
    [Console]::Error.WriteLine('The Codex desktop client (OpenAI.Codex) is not installed.')
    exit 1
  }
  Write-Output "Creating the shortcut for $($package.PackageFullName)"
  $shell = New-Object -ComObject WScript.Shell
  $shortcut = $shell.CreateShortcut((Join-Path $OutputRoot $ShortcutName))
  $shortcut.TargetPath = Join-Path $env:WINDIR 'explorer.exe'
  $shortcut.Arguments = "shell:AppsFolder\$($package.PackageFamilyName)!App"
  $shortcut.Description = 'Zuroz Ader EV'
  $shortcut.Save()

  $record = [ordered]@{
    toolkitVersion = $ToolkitVersion
    codexPackage   = $package.PackageFullName
    installedAt    = (Get-Date).ToUniversalTime().ToString('yyyy-MM-ddTHH:mm:ssZ')
    createdRoot    = $createdRoot
    files          = @('verify.ps1', 'restore.ps1', $ShortcutName)
  }
  $record | ConvertTo-Json | Set-Content -LiteralPath $marker -Encoding UTF8
  Write-Output "Installed Zuroz Ader EV $ToolkitVersion in $OutputRoot"
  exit 0
} catch {
  [Console]::Error.WriteLine("Install failed: $($_.Exception.Message)")
  exit 1
}
