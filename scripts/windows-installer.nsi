; The Windows installer, built by scripts/package-windows with NSIS (makensis):
;   makensis -DPACKAGE=<package folder> -DVERSION=<x.y.z> -DOUTFILE=<setup.exe> [-DSIGN=<command>] windows-installer.nsi
; A per-user install by default: into %LOCALAPPDATA%\Programs\wxassist, without
; administrator rights, so the program root (log\, ui\index.html) is the user's own.
; Ticked on the components page (or /ALLUSERS on the command line), it installs under
; Program Files instead, with administrator rights (it starts itself again elevated),
; for users whose WeChat runs as administrator: main.exe refuses to run elevated from a
; folder that unelevated programs can change. Either way the shortcuts are the
; installing user's and start the program in their data folder
; %LOCALAPPDATA%\wxassist\data, where it makes its settings database app.db. The
; uninstaller is listed in "Apps" and keeps the user's data unless they tick the box.
; Neither the installer nor the uninstaller goes on while the program runs (the mutex
; main.exe holds, or its window): it asks the user to close it and retries; silently
; (/S) it ends with exit code 2 and changes nothing. A file that cannot be written ends
; the install with a message (exit code 2).
; A 64-bit installer for the 64-bit program (it also runs where only 64-bit programs run,
; Wine without its 32-bit part included).
Target amd64-unicode
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WinVer.nsh"
!include "Sections.nsh"

!ifndef PACKAGE | VERSION | OUTFILE
  !error "PACKAGE, VERSION and OUTFILE are given on the command line"
!endif

!define PRODUCT "微信助手"
!define KEY "wxassist"
; An application's entry in "Apps" / "Programs and Features", per user under HKCU
; (https://learn.microsoft.com/windows/win32/msi/uninstall-registry-key).
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${KEY}"
!define PUBLISHER "微信助手开发组"
!define DATA_ROOT "$LOCALAPPDATA\${KEY}"
!define DATA "${DATA_ROOT}\data"
; What main.exe holds while it runs, and its main window's class
; (src/platform/win32/system_dlls.h, webview2_toolkit.cpp).
!define RUNNING_MUTEX "wxassist.main.running"
!define WINDOW_CLASS "WxAssistWebView"
; Where the install says it is per machine: a file of its own beside main.exe.
!define MACHINE_MARK "$INSTDIR\installed-per-machine"

; Each of them signed as it is made, when package-windows signs
; (https://nsis.sourceforge.io/Docs/Chapter5.html: !finalize, !uninstfinalize).
!ifdef SIGN
  !finalize '${SIGN} "%1"' = 0
  !uninstfinalize '${SIGN} "%1"' = 0
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${KEY}"
RequestExecutionLevel user
SetCompressor /SOLID lzma
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${PACKAGE}\wxassist.ico"
!define MUI_UNICON "${PACKAGE}\wxassist.ico"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_PRE ChooseInstallPlace
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; A file of the package, or the end of the install: "SetOverwrite try" skips a file that
; cannot be written and sets the error flag, where the default would ask the user to
; ignore it, and a silent install would ignore it (NSIS manual 4.8.2.9 SetOverwrite).
!macro Put FILE
  ClearErrors
  File "${FILE}"
  ${If} ${Errors}
    MessageBox MB_ICONSTOP "无法写入 $OUTDIR 中的文件，安装已中止。请关闭微信助手后重新运行安装程序。" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
!macroend

; Whether the program runs: its mutex exists, or a window of its class does.
!macro IsRunning RESULT
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r9'
  ${If} $9 P<> 0
    System::Call 'kernel32::CloseHandle(p r9)'
    StrCpy ${RESULT} 1
  ${Else}
    FindWindow $9 "${WINDOW_CLASS}"
    ${If} $9 <> 0
      StrCpy ${RESULT} 1
    ${Else}
      StrCpy ${RESULT} 0
    ${EndIf}
  ${EndIf}
!macroend

; Asks the user to close the program until it is closed or they give up; silently, or
; when they give up, the installer (or uninstaller) ends with exit code 2, before it has
; changed anything.
!macro WaitUntilClosed WHAT
  ${Do}
    !insertmacro IsRunning $8
    ${If} $8 == 0
      ${Break}
    ${EndIf}
    ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "微信助手正在运行。请先关闭微信助手（包括它的所有窗口），再点“重试”继续${WHAT}。" /SD IDCANCEL IDRETRY`
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${Loop}
!macroend

; Windows 10 1607 (build 14393) or newer, the oldest main.exe runs on.
!macro RequireWindows
  ${IfNot} ${AtLeastWin10}
  ${OrIfNot} ${AtLeastBuild} 14393
    MessageBox MB_ICONSTOP "微信助手需要 Windows 10 1607（版本 10.0.14393）或更新的 Windows，这台电脑的 Windows 较旧，无法安装。" /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}
!macroend

Var PerMachine
Var UserData


Section "${PRODUCT}（必需）" SectionProgram
  SectionIn RO
  SetOverwrite try
  ; Checked again: the program may have been started since the installer was.
  !insertmacro WaitUntilClosed "安装"
  SetOutPath "$INSTDIR"
  !insertmacro Put "${PACKAGE}\main.exe"
  !insertmacro Put "${PACKAGE}\config.ini"
  !insertmacro Put "${PACKAGE}\wxassist.ico"
  ; The SDK's loader, where the packager put it beside main.exe (main.exe needs none).
  !if /FileExists "${PACKAGE}\WebView2Loader.dll"
    !insertmacro Put "${PACKAGE}\WebView2Loader.dll"
  !endif
  SetOutPath "$INSTDIR\ui"
  ClearErrors
  File /r "${PACKAGE}\ui\*.*"
  ${If} ${Errors}
    MessageBox MB_ICONSTOP "无法写入 $OUTDIR 中的文件，安装已中止。" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  SetOutPath "$INSTDIR\resources"
  ClearErrors
  File /r "${PACKAGE}\resources\*.*"
  ${If} ${Errors}
    MessageBox MB_ICONSTOP "无法写入 $OUTDIR 中的文件，安装已中止。" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  SetOverwrite on
  ; Shortcuts start in the data folder: NSIS gives a shortcut the output folder of the
  ; moment as its working directory (CreateShortcut, NSIS manual 4.9.1.6).
  CreateDirectory "$UserData"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  SetOutPath "$UserData"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\main.exe" "" "$INSTDIR\main.exe" 0
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\卸载${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} $PerMachine == 1
    FileOpen $0 "${MACHINE_MARK}" w
    FileClose $0
    SetShellVarContext all  ; SHCTX: HKLM
  ${EndIf}
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\main.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KB, as the Apps list shows it (EstimatedSize,
  ; https://learn.microsoft.com/windows/win32/msi/uninstall-registry-key).
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
  SetShellVarContext current
SectionEnd

Section /o "安装到 Program Files（需要管理员权限；微信以管理员身份运行时请选它）" SectionPerMachine
SectionEnd

Section "桌面快捷方式" SectionDesktop
  SetOutPath "$UserData"
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\main.exe" "" "$INSTDIR\main.exe" 0
SectionEnd

Function StartProgram
  SetOutPath "$UserData"
  Exec '"$INSTDIR\main.exe"'
FunctionEnd

Function .onInit
  !insertmacro RequireWindows
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/ALLUSERS" $1
  ${IfNot} ${Errors}
    StrCpy $PerMachine 1
    !insertmacro SelectSection ${SectionPerMachine}
  ${EndIf}
  ; The user's own data folder, before a per-machine install changes the shell context.
  StrCpy $UserData "${DATA}"
  !insertmacro WaitUntilClosed "安装"
  ${If} $PerMachine == 1
    Call BecomePerMachine
  ${EndIf}
FunctionEnd

; Under Program Files, with administrator rights: started again elevated when this run
; has none (the user confirms in the system's prompt).
Function BecomePerMachine
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    ${If} ${Silent}
      ExecShell "runas" "$EXEPATH" "/S /ALLUSERS"
    ${Else}
      ExecShell "runas" "$EXEPATH" "/ALLUSERS"
    ${EndIf}
    Quit
  ${EndIf}
  StrCpy $PerMachine 1
  StrCpy $INSTDIR "$PROGRAMFILES64\${KEY}"
FunctionEnd

Function ChooseInstallPlace
  ${If} ${SectionIsSelected} ${SectionPerMachine}
  ${AndIf} $PerMachine != 1
    Call BecomePerMachine
  ${EndIf}
FunctionEnd

Function un.onInit
  !insertmacro WaitUntilClosed "卸载"
  ${If} ${FileExists} "${MACHINE_MARK}"
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "admin"
      ; Under Program Files only an administrator can remove it: the uninstaller again,
      ; elevated (the user confirms in the system's prompt).
      ${If} ${Silent}
        ExecShell "runas" "$INSTDIR\uninstall.exe" "/S"
      ${Else}
        ExecShell "runas" "$INSTDIR\uninstall.exe"
      ${EndIf}
      Quit
    ${EndIf}
    SetShellVarContext all
    StrCpy $PerMachine 1
  ${EndIf}
FunctionEnd

Section "un.${PRODUCT}" SectionUninstallProgram
  SectionIn RO
  ; Checked again: the program may have been started since the uninstaller was.
  !insertmacro WaitUntilClosed "卸载"
  ; main.exe first: while it cannot go (it runs after all), nothing else goes either.
  ClearErrors
  Delete "$INSTDIR\main.exe"
  ${If} ${Errors}
    MessageBox MB_ICONSTOP "无法删除 $INSTDIR\main.exe，卸载已中止。请关闭微信助手后重新卸载。" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  ${If} $PerMachine == 1
    SetShellVarContext current
  ${EndIf}
  Delete "$DESKTOP\${PRODUCT}.lnk"
  RMDir /r "$SMPROGRAMS\${PRODUCT}"
  Delete "$INSTDIR\config.ini"
  Delete "$INSTDIR\wxassist.ico"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "${MACHINE_MARK}"
  RMDir /r "$INSTDIR\ui"
  RMDir /r "$INSTDIR\resources"
  Delete "$INSTDIR\uninstall.exe"
  ; The folder goes once nothing of the user's is left in it (the log is).
  RMDir "$INSTDIR"
  ; The Apps entry last: while anything of the program is left, it can still be removed.
  ${If} $PerMachine == 1
    SetShellVarContext all
  ${EndIf}
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  SetShellVarContext current
SectionEnd

; Unticked unless the user ticks it, and so in a silent uninstall.
Section /o "un.同时删除我的数据（设置数据库 app.db、运行日志、登录信息）" SectionUninstallData
  RMDir /r "$INSTDIR\log"
  RMDir "$INSTDIR"
  RMDir /r "${DATA_ROOT}"
SectionEnd
