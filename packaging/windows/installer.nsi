; The Windows installer of Drovanta Launcher, built by scripts/windows-package.sh:
;   makensis -DVERSION=x.y.z -DLAUNCHER_EXE=... -DLICENSE_FILE=... -DOUTFILE=... -DPUBLISHER=...
;            [-DICON=...] [-DWEBVIEW2_BOOTSTRAPPER=...] [-DSIGN_COMMAND=...] installer.nsi
; It is the players' installer: the admins' manifest tool travels in a zip of its own.
; Per-user: installs under %LOCALAPPDATA%\Programs without elevation. Switches: /S (silent),
; /DESKTOPSHORTCUT (a desktop shortcut in silent mode too), /D=folder (NSIS's own). The
; uninstaller: /S, /REMOVEGAMEFILES to remove the game files the launcher downloaded and
; /REMOVESETTINGS to remove the player's settings in a silent uninstall. Neither touches anything
; while a launcher runs: a silent one ends with exit code 2. The registered uninstall commands run
; the uninstaller in place (NSIS's "_?=" switch), so the caller waits for it and gets its exit
; code; run without "_?=", NSIS starts a copy of it from the temporary folder and returns at once.

; The launcher is 64-bit only: so is its installer (and wine without its 32-bit part runs it).
Target amd64-unicode
!macro REQUIRE_DEFINE name
  !ifndef ${name}
    !error "${name} must be defined (makensis -D${name}=...)"
  !endif
!macroend
!insertmacro REQUIRE_DEFINE VERSION
!insertmacro REQUIRE_DEFINE LAUNCHER_EXE
!insertmacro REQUIRE_DEFINE LICENSE_FILE
!insertmacro REQUIRE_DEFINE OUTFILE
; The build's DROVANTA_PUBLISHER, also the CompanyName of the launcher's version record.
!insertmacro REQUIRE_DEFINE PUBLISHER

!define PRODUCT "Drovanta Launcher"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\DrovantaLauncher"
; The launcher's per-user data folder (%APPDATA%\<application identifier>), which holds
; launcher_config.json: never touched by an install, removed by the uninstaller only on request.
!define DATA_FOLDER "com.admin.DrovantaLauncher"
; The named mutex a running launcher holds (src/platform/windows/running_mark.cpp).
!define RUNNING_MARK "Local\${DATA_FOLDER}.running"
; What the launcher itself looks at (src/shell/webview2/webview2_runtime.cpp): the stable
; channel's EBWebView folder in the 32-bit registry view of HKLM, then HKCU.
!define WEBVIEW2_KEY "SOFTWARE\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"
!define LAUNCHER "drovanta-launcher.exe"
!define SHORTCUT "${PRODUCT}.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the previous version went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!ifdef SIGN_COMMAND
  ; The uninstaller is written while compiling; it is signed before it is packed.
  !uninstfinalize '${SIGN_COMMAND} "%1"' = 0
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\${LAUNCHER}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
; Short box labels, so the components list shows them whole; this text says the rest.
!define MUI_COMPONENTSPAGE_TEXT_TOP "The program, its shortcuts and its entry in the list of installed apps are \
    always removed. Tick what else to remove: the game files the launcher downloaded (other \
    files in the game folder stay) and your settings (launcher_config.json and the launcher's \
    data)."
; An uninstall frees space: the "Space required" line would only ever read 0.0 KB.
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.HideSpaceRequired
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; A running launcher's program must be neither replaced nor deleted: the player closes it first.
; A silent run ends at once with exit code 2, before anything is touched.
!macro DEFINE_RUNNING_CHECK un
  Function ${un}WaitUntilNotRunning
    Push $0
    check:
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MARK}") p .r0'
    ${If} $0 != 0
      System::Call 'kernel32::CloseHandle(p r0)'
      ${If} ${Silent}
        SetErrorLevel 2
        Quit
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is running. Close it, then choose \
          Retry." IDRETRY check
      SetErrorLevel 2
      Quit
    ${EndIf}
    Pop $0
  FunctionEnd
!macroend
!insertmacro DEFINE_RUNNING_CHECK ""
!insertmacro DEFINE_RUNNING_CHECK "un."

Section "${PRODUCT}" SecProgram
  SectionIn RO
  ; Again here: the launcher may have been started while the pages were shown.
  Call WaitUntilNotRunning
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=${LAUNCHER}" "${LAUNCHER_EXE}"
  File "/oname=LICENSE.txt" "${LICENSE_FILE}"
  ; Earlier versions installed the admins' manifest tool here too.
  Delete "$INSTDIR\drovanta-manifest.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\${LAUNCHER}" "" "$INSTDIR\${LAUNCHER}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\${LAUNCHER}$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ; "_?=" last and unquoted, as NSIS reads it: the uninstaller runs in place and its caller gets
  ; its exit code.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\" _?=$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" \
      "$\"$INSTDIR\uninstall.exe$\" /S _?=$INSTDIR"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Desktop shortcut" SecDesktop
  CreateShortcut "$DESKTOP\${SHORTCUT}" "$INSTDIR\${LAUNCHER}" "" "$INSTDIR\${LAUNCHER}" 0
SectionEnd

; Pushes 1 when the launcher will find a WebView2 runtime, 0 otherwise.
Function WebView2Present
  Push $0
  Push $1
  StrCpy $1 0
  SetRegView 32
  ReadRegStr $0 HKLM "${WEBVIEW2_KEY}" "EBWebView"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\EBWebView\x64\EmbeddedBrowserWebView.dll"
    StrCpy $1 1
  ${Else}
    ReadRegStr $0 HKCU "${WEBVIEW2_KEY}" "EBWebView"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\EBWebView\x64\EmbeddedBrowserWebView.dll"
      StrCpy $1 1
    ${EndIf}
  ${EndIf}
  SetRegView default
  Exch $1
  Exch
  Pop $0
FunctionEnd

Section "-WebView2 runtime"
  Call WebView2Present
  Pop $0
  ${If} $0 == 1
    DetailPrint "Microsoft Edge WebView2 Runtime: found"
    Return
  ${EndIf}
  DetailPrint "Microsoft Edge WebView2 Runtime: not found"
!ifdef WEBVIEW2_BOOTSTRAPPER
  ; Microsoft's bootstrapper, placed beside this script by the admin, downloads the runtime.
  MessageBox MB_YESNO|MB_ICONQUESTION "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, \
      which was not found on this computer.$\n$\nDownload and install it now?" /SD IDYES IDNO no_bootstrapper
  InitPluginsDir
  File "/oname=$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe" "${WEBVIEW2_BOOTSTRAPPER}"
  DetailPrint "Installing the Microsoft Edge WebView2 Runtime..."
  ${If} ${Silent}
    ExecWait '"$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe" /silent /install' $1
  ${Else}
    ExecWait '"$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe" /install' $1
  ${EndIf}
  DetailPrint "The runtime's installer ended with code $1"
  Delete "$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe"
  Call WebView2Present
  Pop $0
  ${If} $0 == 1
    Return
  ${EndIf}
  no_bootstrapper:
!endif
  MessageBox MB_YESNO|MB_ICONEXCLAMATION "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, \
      which was not found on this computer.$\n$\nOpen its download page now? Install the \
      runtime from there, then start ${PRODUCT}." /SD IDNO IDNO done
  ExecShell "open" "${WEBVIEW2_PAGE}"
  done:
SectionEnd

Function .onInit
  SetShellVarContext current
  Call WaitUntilNotRunning
  ; Silent installs make no desktop shortcut unless asked to.
  ${If} ${Silent}
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/DESKTOPSHORTCUT" $1
    ${If} ${Errors}
      !insertmacro UnselectSection ${SecDesktop}
    ${EndIf}
  ${EndIf}
FunctionEnd

; Uninstaller: the program, its shortcuts and its registry entry always go; the game files and
; the player's settings only when ticked. Game files live in a folder of the player's choice,
; which may hold other files: the launcher removes only the files it recorded there, and needs
; its records in the app data folder, so it runs before the program and the settings go.
Section "-un.before"
  Call un.WaitUntilNotRunning
  Call un.RemoveGameFilesIfTicked
SectionEnd

Section "un.${PRODUCT}" UnSecProgram
  SectionIn RO
  Delete "$SMPROGRAMS\${SHORTCUT}"
  Delete "$DESKTOP\${SHORTCUT}"
  Delete "$INSTDIR\${LAUNCHER}"
  ; What the launcher's own update may leave beside it.
  Delete "$INSTDIR\${LAUNCHER}.new"
  Delete "$INSTDIR\${LAUNCHER}.new.part"
  Delete "$INSTDIR\${LAUNCHER}.old"
  Delete "$INSTDIR\${LAUNCHER}.handoff"
  Delete "$INSTDIR\LICENSE.txt"
  ; Installed by earlier versions.
  Delete "$INSTDIR\drovanta-manifest.exe"
  Delete "$INSTDIR\uninstall.exe"
  ${If} ${FileExists} "$INSTDIR\uninstall.exe"
    Call un.RemoveSelfAfterExit
  ${EndIf}
  ; Not /r: anything the player put there stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Its work is done first, by un.RemoveGameFilesIfTicked.
Section /o "un.Remove the downloaded game files" UnSecGameFiles
SectionEnd

Section /o "un.Remove my settings" UnSecSettings
  RMDir /r "$APPDATA\${DATA_FOLDER}"
SectionEnd

; A failure is shown to the player (exit code 3 in a silent uninstall) and the uninstall goes on:
; what could not be removed stays for the player to remove.
Function un.RemoveGameFilesIfTicked
  ${IfNot} ${SectionIsSelected} ${UnSecGameFiles}
    Return
  ${EndIf}
  DetailPrint "Removing the game files the launcher downloaded..."
  ; Hidden, waited for; its lines go to the details.
  nsExec::ExecToLog '"$INSTDIR\${LAUNCHER}" --remove-game-files'
  Pop $0
  ${If} $0 != 0
    DetailPrint "Removing the game files failed ($0)"
    SetErrorLevel 3
    MessageBox MB_OK|MB_ICONEXCLAMATION "Some game files could not be removed (see the details). \
        The uninstall goes on; the files that are left can be deleted by hand." /SD IDOK
  ${EndIf}
FunctionEnd

; Run in place, the uninstaller cannot delete its own file: a copy of it in the temporary folder
; (where NSIS puts its own copy too) waits for this process to end, then deletes the file and the
; folder, when nothing else is left in it.
Function un.RemoveSelfAfterExit
  GetTempFileName $0
  Delete "$0"
  StrCpy $0 "$0.exe"
  CopyFiles /SILENT "$EXEPATH" "$0"
  System::Call 'kernel32::GetCurrentProcessId() i .r1'
  Exec '"$0" /REMOVEAFTER=$1 _?=$INSTDIR'
FunctionEnd

Function un.HideSpaceRequired
  FindWindow $0 "#32770" "" $HWNDPARENT
  GetDlgItem $1 $0 1023  ; IDC_SPACEREQUIRED of NSIS's dialogs
  ShowWindow $1 ${SW_HIDE}
FunctionEnd

Function un.onInit
  SetShellVarContext current
  ; The copy started by un.RemoveSelfAfterExit: only that, silently.
  ${un.GetParameters} $R0
  ClearErrors
  ${un.GetOptions} $R0 "/REMOVEAFTER=" $R1
  ${IfNot} ${Errors}
    SetSilent silent
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i R1) p .R2'
    ${If} $R2 != 0
      System::Call 'kernel32::WaitForSingleObject(p R2, i 60000)'
      System::Call 'kernel32::CloseHandle(p R2)'
    ${EndIf}
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete /REBOOTOK "$EXEPATH"
    Quit
  ${EndIf}
  ; A silent uninstall keeps the game files and the settings unless asked to remove them.
  Call un.WaitUntilNotRunning
  ${If} ${Silent}
    ${un.GetParameters} $0
    ClearErrors
    ${un.GetOptions} $0 "/REMOVESETTINGS" $1
    ${IfNot} ${Errors}
      !insertmacro SelectSection ${UnSecSettings}
    ${EndIf}
    ClearErrors
    ${un.GetOptions} $0 "/REMOVEGAMEFILES" $1
    ${IfNot} ${Errors}
      !insertmacro SelectSection ${UnSecGameFiles}
    ${EndIf}
  ${EndIf}
FunctionEnd
