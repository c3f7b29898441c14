; The Windows installer: a per-user install without administrator rights, into
; %LOCALAPPDATA%\Programs\Quintvale, with a Start-menu entry, an "Apps & features" entry
; under the current user and an uninstaller that keeps the data folder unless asked.
; Built by scripts/package-windows:
;   makensis -DVERSION=1.47 -DSOURCE=<folder with quintvale.exe and web\> -DICON=<.ico>
;            -DOUTFILE=<setup.exe> [-DSIGN=<command that signs the file named after it>] quintvale.nsi
; Switches of the setup program: /S silent, /D=FOLDER (last, unquoted) where to install.
; Switches of the uninstaller: /S silent, /REMOVEDATA also delete the data folder
; %LOCALAPPDATA%\Quintvale (asked, "No" by default, when not silent).

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define APP "Quintvale"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quintvale"
!define APP_KEY "Software\Quintvale"

;  With SIGN, the uninstaller is signed as it is written into the installer.
!ifdef SIGN
  !uninstfinalize '${SIGN} "%1"'
!endif

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quintvale"
; An update or a second install goes where the first one went.
InstallDirRegKey HKCU "${APP_KEY}" "InstallDir"
BrandingText "${APP} ${VERSION}"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "${APP}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${APP} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${APP}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright 2024-2026 The Quintvale authors"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\quintvale.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Open ${APP} now"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; The browser the program drives, found the way the program finds it: Google Chrome, else
; Microsoft Edge, each by its "App Paths" registration, then its usual folders. $0 is the
; path, empty when there is none.
!macro FindBrowserExe EXE FOLDER
  ${If} $0 == ""
    ReadRegStr $0 HKCU "Software\Microsoft\Windows\CurrentVersion\App Paths\${EXE}" ""
  ${EndIf}
  ${If} $0 == ""
    ReadRegStr $0 HKLM "Software\Microsoft\Windows\CurrentVersion\App Paths\${EXE}" ""
  ${EndIf}
  ${If} $0 != ""
  ${AndIfNot} ${FileExists} "$0"
    StrCpy $0 ""
  ${EndIf}
  ${If} $0 == ""
    ${If} ${FileExists} "$PROGRAMFILES64\${FOLDER}\${EXE}"
      StrCpy $0 "$PROGRAMFILES64\${FOLDER}\${EXE}"
    ${ElseIf} ${FileExists} "$PROGRAMFILES32\${FOLDER}\${EXE}"
      StrCpy $0 "$PROGRAMFILES32\${FOLDER}\${EXE}"
    ${ElseIf} ${FileExists} "$LOCALAPPDATA\${FOLDER}\${EXE}"
      StrCpy $0 "$LOCALAPPDATA\${FOLDER}\${EXE}"
    ${EndIf}
  ${EndIf}
!macroend

Function FindBrowser
  StrCpy $0 ""
  !insertmacro FindBrowserExe "chrome.exe" "Google\Chrome\Application"
  !insertmacro FindBrowserExe "msedge.exe" "Microsoft\Edge\Application"
FunctionEnd

Section "Quintvale" SecMain
  SetOutPath "$INSTDIR"
  File "${SOURCE}\quintvale.exe"
  ; The update hand-over and the windowless runner of scheduled runs.
  File "${SOURCE}\quintvale-update.exe"
  File "${SOURCE}\quintvale-run.exe"
  File "${SOURCE}\guide.html"
  File "${SOURCE}\README.md"
  ; The window's pages: replaced whole, so no page of an older version stays behind.
  RMDir /r "$INSTDIR\web"
  SetOutPath "$INSTDIR\web"
  File /r "${SOURCE}\web\*.*"
  ; The IANA zone data of Pages' time zones, replaced whole with each version.
  RMDir /r "$INSTDIR\tzdata"
  SetOutPath "$INSTDIR\tzdata"
  File /r "${SOURCE}\tzdata\*.*"
  SetOutPath "$INSTDIR"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\quintvale.exe" "" "$INSTDIR\quintvale.exe" 0

  WriteRegStr HKCU "${APP_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\quintvale.exe$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  Call FindBrowser
  ${If} $0 == ""
    DetailPrint "Neither Google Chrome nor Microsoft Edge was found: install Chrome before the first run."
    MessageBox MB_OK|MB_ICONINFORMATION "${APP} posts through Google Chrome (or Microsoft Edge), and neither is installed on this computer.$\r$\n$\r$\nInstall Chrome from https://www.google.com/chrome/ before you add your first account." /SD IDOK
  ${EndIf}
SectionEnd

Section "Uninstall"
  ; The data folder only when asked; then the shortcut, the registration and the program,
  ; whose folder goes last (so that its absence means the uninstaller is done).
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    StrCpy $1 "yes"
  ${ElseIf} ${FileExists} "$LOCALAPPDATA\Quintvale\*.*"
    StrCpy $1 "no"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Also delete your ${APP} data (pages, accounts, logins, history and logs) in $LOCALAPPDATA\Quintvale?$\r$\n$\r$\nChoose No to keep it for a later install." /SD IDNO IDNO keep_data
    StrCpy $1 "yes"
    keep_data:
  ${Else}
    StrCpy $1 "no"
  ${EndIf}
  ${If} $1 == "yes"
    RMDir /r "$LOCALAPPDATA\Quintvale"
  ${EndIf}

  ; The daily tasks of `quintvale schedule install` would run a deleted program: the
  ; program removes them (schtasks /Delete for each of its tasks), without a window.
  nsExec::Exec '"$INSTDIR\quintvale.exe" schedule remove'
  Pop $0

  Delete "$SMPROGRAMS\${APP}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${APP_KEY}"
  Delete "$INSTDIR\quintvale.exe"
  Delete "$INSTDIR\quintvale-update.exe"
  Delete "$INSTDIR\quintvale-run.exe"
  Delete "$INSTDIR\guide.html"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\_update_new.exe"
  Delete "$INSTDIR\_update_setup.exe"
  Delete "$INSTDIR\_update_helper.exe"
  ; Left by versions that handed updates over through a batch file.
  Delete "$INSTDIR\_update.bat"
  RMDir /r "$INSTDIR\web"
  RMDir /r "$INSTDIR\tzdata"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
