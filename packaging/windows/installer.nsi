; The per-user installer of the Windows program, built by scripts/windows/release:
;   makensis -DVERSION=0.1.0 -DSTAGE=<folder with the exe and resources/> -DICON=<.ico> -DOUTFILE=<setup.exe> installer.nsi
; It installs into the user's own Programs folder without administrator rights,
; adds a Start-menu shortcut and an entry in "Installed apps", and runs silently with /S.
; A 64-bit installer for the 64-bit program: Windows that cannot run one cannot run the
; program either, and no 32-bit layer is needed (nor registry and folder redirection).
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef STAGE
  !error "STAGE is not defined"
!endif
!ifndef OUTFILE
  !error "OUTFILE is not defined"
!endif
!ifndef ICON
  !error "ICON is not defined"
!endif
!define PRODUCT "Quillmarsh Vidodivazu"
!define APP_ID "com.quillmarsh.vidodivazu"
!define PUBLISHER "Quillmarsh"
!define EXE "quillmarsh-onboarding.exe"
; The console twin: what a terminal runs as `quillmarsh-onboarding` (.com before .exe).
!define CONSOLE_TWIN "quillmarsh-onboarding.com"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

; Signing the uninstaller happens while makensis writes it, before it is packed.
!ifdef SIGN_COMMAND
  !uninstfinalize '"${SIGN_COMMAND}" "%1"'
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; A user-level installer: Windows must not offer to elevate it, or the files and
; the HKCU entry would land in the administrator's profile.
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS Win10
BrandingText "${PRODUCT} ${VERSION}"
SetOverwrite on

!include MUI2.nsh
!include FileFunc.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

; A running copy keeps its files open, so they could be neither replaced nor
; removed: it is asked to quit, as its tray icon's Quit does (the class and the
; command are the program's own, src/shell/tray.hpp), and waited for while it
; ends its running jobs.
!macro QUIT_RUNNING_COPY
  FindWindow $0 "QuillmarshVidodivazuTray"
  ${If} $0 != 0
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
    ; SYNCHRONIZE: enough to wait for it.
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'
    SendMessage $0 0x0111 2 0 /TIMEOUT=5000
    ${If} $2 != 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i 30000)'
      System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
  ${EndIf}
!macroend

Function .onInit
  ; Chinese on a Chinese system, English on every other.
  ${If} $LANGUAGE != ${LANG_SIMPCHINESE}
    StrCpy $LANGUAGE ${LANG_ENGLISH}
  ${EndIf}
FunctionEnd

Section "Install"
  SetShellVarContext current
  !insertmacro QUIT_RUNNING_COPY
  SetOutPath "$INSTDIR"
  File "${STAGE}/${EXE}"
  File "${STAGE}/${CONSOLE_TWIN}"
  SetOutPath "$INSTDIR\resources"
  ; The company preset: IT may replace this file after installing; a new
  ; installation puts the built one back.
  File "${STAGE}/resources/app-config.json"
  File "${STAGE}/resources/*.zip"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${EXE}",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as "Installed apps" expects.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  !insertmacro QUIT_RUNNING_COPY
  ; Only what the installer put there: the user's settings, logs and backups
  ; live in the profile's application folders and stay.
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\${CONSOLE_TWIN}"
  Delete "$INSTDIR\resources\app-config.json"
  Delete "$INSTDIR\resources\*.zip"
  RMDir "$INSTDIR\resources"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
