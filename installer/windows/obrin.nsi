; The OBRIN installer for Windows: a per-user install (no administrator rights) under
; %LOCALAPPDATA%\Programs\OBRIN, a Start menu shortcut, an entry in the user's list of installed
; programs and an uninstaller. Made by the build (cmake/windows_installer.cmake):
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=0.1.3 -DIDENTIFIER=chat.obrin.client -DPROGRAM=obrin.exe
;            -DLOADER=WebView2Loader.dll -DICON=icon.ico -DWEBVIEW2_MINIMUM=110.0.1587.40
;            -DOUTFILE=OBRIN-0.1.3-setup.exe obrin.nsi
;
; WEBVIEW2_MINIMUM is the oldest web view runtime the program starts with (the build passes the
; program the same number): without it, or with an older one, nothing is installed and the
; installer ends with status 3.
;
; Command line, besides the installer's own /S (silent) and /D=folder (always last):
;   /P       progress only, no questions
;   /UPDATE  replaces the installed copy once the running program has ended
;   /R       starts the program when the installation is done
;   /ARGS    everything after it is the program's own command line, passed on as it stands
; The program's updater writes these (src/update/installer_command.cpp). Before ReadSwitches
; below (which stops at /ARGS), NSIS itself reads the whole line for its own /S, /NCRC and /D=:
; a word that begins with a quote runs to the next quote (there is no escape for one), any other
; word to the next space, and a word that begins with "/", after its opening quote or without
; one, is looked at as a switch ("/S x" in quotes still makes the installer silent; /D= counts
; after a space). So the updater quotes every argument holding a space, a tab or a "/", and
; leaves out every argument that holds a quote or begins with "/": each argument after /ARGS is
; then one word to NSIS, and none reads as a switch.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh

!define PRODUCT "OBRIN"
!define PROGRAM_FILE "obrin.exe"
!define LOADER_FILE "WebView2Loader.dll"
!define UNINSTALLER_FILE "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define STARTUP_APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
; The web view's runtime registers its version ("pv") under this client key of its updater.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; The running program holds this named lock (its single-instance claim).
!define INSTANCE_LOCK "${IDENTIFIER}-sim"
; How long an update waits for the program it replaces to end: 240 looks, 250 ms apart.
!define UPDATE_WAIT_STEPS 240
!define UPDATE_WAIT_STEP_MS 250
; The exit status of a failed or refused installation, and of one that found no web view runtime
; new enough for the program (a silent install's caller can tell that one apart).
!define EXIT_FAILED 2
!define EXIT_NO_RUNTIME 3
!ifndef WEBVIEW2_MINIMUM
  !error "WEBVIEW2_MINIMUM: the oldest web view runtime the program starts with"
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

Var Passive     ; /P
Var Update      ; /UPDATE
Var StartAfter  ; /R
Var ProgramArgs ; what follows /ARGS
Var SystemFolder ; 1 when the install folder is one of the system's (CheckInstallFolder)
Var RuntimeVersion ; the web view runtime's version found (CheckWebView2Runtime)

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipPageWhenPassive
!define MUI_DIRECTORYPAGE_TEXT_TOP "$(FolderPageText)"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFinishPage
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Russian"

LangString WebView2Missing ${LANG_RUSSIAN} "Для работы ${PRODUCT} нужна среда выполнения Microsoft Edge WebView2 Runtime версии ${WEBVIEW2_MINIMUM} или новее, а на этом компьютере она не установлена.$\r$\n$\r$\nУстановите WebView2 Runtime с сайта Microsoft и запустите установку ${PRODUCT} снова."
LangString WebView2TooOld ${LANG_RUSSIAN} "Для работы ${PRODUCT} нужна среда выполнения Microsoft Edge WebView2 Runtime версии ${WEBVIEW2_MINIMUM} или новее, а на этом компьютере установлена версия $RuntimeVersion.$\r$\n$\r$\nОбновите WebView2 Runtime с сайта Microsoft и запустите установку ${PRODUCT} снова."
LangString FolderPageText ${LANG_RUSSIAN} "${PRODUCT} устанавливается только для вас, без прав администратора, поэтому папки программ Windows («Program Files») и папка Windows выбрать нельзя."
LangString SystemFolderRefused ${LANG_RUSSIAN} "${PRODUCT} устанавливается только для вас, без прав администратора, и не может быть установлен в папку $INSTDIR. Выберите папку в своём профиле."
LangString WaitingForProgram ${LANG_RUSSIAN} "Ожидание завершения ${PRODUCT}…"
LangString ProgramStillRunning ${LANG_RUSSIAN} "${PRODUCT} всё ещё работает, поэтому его файлы нельзя заменить или удалить. Закройте ${PRODUCT} (пункт «Выход» в меню значка в области уведомлений) и запустите установку снова."
LangString CloseProgram ${LANG_RUSSIAN} "${PRODUCT} сейчас работает. Закройте его (пункт «Выход» в меню значка в области уведомлений) и нажмите «Повторить»."
LangString ProgramRunningUninstall ${LANG_RUSSIAN} "${PRODUCT} всё ещё работает, поэтому его нельзя удалить. Закройте ${PRODUCT} (пункт «Выход» в меню значка в области уведомлений) и запустите удаление снова."

; The version resource takes four numbers: a pre-release's label ("0.2.0-rc.1") stays in the texts.
!ifndef VERSION_NUMBERS
  !define VERSION_NUMBERS "${VERSION}"
!endif
VIProductVersion "${VERSION_NUMBERS}.0"
VIFileVersion "${VERSION_NUMBERS}.0"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileDescription" "Установка ${PRODUCT}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "LegalCopyright" "${PRODUCT}"

; Reads the switches in front of /ARGS, word by word (a quoted run is one word), and keeps the
; rest of the line, as it stands, as the program's command line.
Function ReadSwitches
  StrCpy $Passive 0
  StrCpy $Update 0
  StrCpy $StartAfter 0
  StrCpy $ProgramArgs ""
  ${GetParameters} $R0
  StrLen $R1 $R0
  StrCpy $R2 0
  ${DoWhile} $R2 < $R1
    StrCpy $R3 $R0 1 $R2
    ${If} $R3 == " "
    ${OrIf} $R3 == "$\t"
      IntOp $R2 $R2 + 1
      ${Continue}
    ${EndIf}
    StrCpy $R4 $R2 ; where the word starts
    StrCpy $R5 0   ; inside quotes
    ${DoWhile} $R2 < $R1
      StrCpy $R3 $R0 1 $R2
      ${If} $R3 == '"'
        IntOp $R5 1 - $R5
      ${ElseIf} $R5 = 0
        ${If} $R3 == " "
        ${OrIf} $R3 == "$\t"
          ${ExitDo}
        ${EndIf}
      ${EndIf}
      IntOp $R2 $R2 + 1
    ${Loop}
    IntOp $R6 $R2 - $R4
    StrCpy $R7 $R0 $R6 $R4
    ${If} $R7 S== "/ARGS"
      ; The separating space goes, the rest is the program's.
      IntOp $R2 $R2 + 1
      StrCpy $ProgramArgs $R0 "" $R2
      ${ExitDo}
    ${ElseIf} $R7 S== "/P"
      StrCpy $Passive 1
    ${ElseIf} $R7 S== "/UPDATE"
      StrCpy $Update 1
    ${ElseIf} $R7 S== "/R"
      StrCpy $StartAfter 1
    ${EndIf}
  ${Loop}
FunctionEnd

; The program needs the web view's runtime, at least the version it starts with; without it, say
; so and end with its own status (in silent mode only the status tells). Of the places the runtime
; registers in, the newest version counts.
Function CheckWebView2Runtime
  StrCpy $RuntimeVersion ""
  !macro FIND_WEBVIEW2 ROOT KEY
    ReadRegStr $1 ${ROOT} "${KEY}\${WEBVIEW2_CLIENT}" "pv"
    ${If} $1 != ""
    ${AndIf} $1 != "0.0.0.0"
      ${If} $RuntimeVersion == ""
        StrCpy $RuntimeVersion $1
      ${Else}
        ${VersionCompare} $1 $RuntimeVersion $2
        ${IfThen} $2 = 1 ${|} StrCpy $RuntimeVersion $1 ${|}
      ${EndIf}
    ${EndIf}
  !macroend
  !insertmacro FIND_WEBVIEW2 HKLM "SOFTWARE\WOW6432Node"
  !insertmacro FIND_WEBVIEW2 HKLM "SOFTWARE"
  !insertmacro FIND_WEBVIEW2 HKCU "Software\WOW6432Node"
  !insertmacro FIND_WEBVIEW2 HKCU "Software"
  ${If} $RuntimeVersion == ""
    MessageBox MB_OK|MB_ICONSTOP "$(WebView2Missing)" /SD IDOK
    SetErrorLevel ${EXIT_NO_RUNTIME}
    Quit
  ${EndIf}
  ${VersionCompare} $RuntimeVersion "${WEBVIEW2_MINIMUM}" $2
  ${If} $2 = 2
    MessageBox MB_OK|MB_ICONSTOP "$(WebView2TooOld)" /SD IDOK
    SetErrorLevel ${EXIT_NO_RUNTIME}
    Quit
  ${EndIf}
FunctionEnd

; Whether the program runs, in $0 (1 or 0): its lock exists, or its file cannot be opened for
; writing (Windows keeps the file of a running program, whatever started it). Made twice, for
; the installer and for the uninstaller.
!macro PROGRAM_RUNNING_FUNCTION PREFIX
Function ${PREFIX}ProgramRunning
  StrCpy $0 0
  ; SYNCHRONIZE access is enough to see that the lock exists.
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${INSTANCE_LOCK}") p .r1'
  ${If} $1 <> 0
    System::Call 'kernel32::CloseHandle(p r1)'
    StrCpy $0 1
  ${ElseIf} ${FileExists} "$INSTDIR\${PROGRAM_FILE}"
    ClearErrors
    FileOpen $1 "$INSTDIR\${PROGRAM_FILE}" a
    ${If} ${Errors}
      StrCpy $0 1
    ${Else}
      FileClose $1
    ${EndIf}
  ${EndIf}
FunctionEnd
!macroend
!insertmacro PROGRAM_RUNNING_FUNCTION ""
!insertmacro PROGRAM_RUNNING_FUNCTION "un."

; Before files are replaced: an update waits (with a limit) for the program that started it to
; end; otherwise, and after the limit, a running program stops the installation, except in the
; full interface, which asks the user to close it and try again.
Function WaitForProgramEnd
  ${If} $Update = 1
    StrCpy $2 0
    ${Do}
      Call ProgramRunning
      ${IfThen} $0 = 0 ${|} Return ${|}
      ${IfThen} $2 >= ${UPDATE_WAIT_STEPS} ${|} ${ExitDo} ${|}
      ${IfThen} $2 = 0 ${|} DetailPrint "$(WaitingForProgram)" ${|}
      Sleep ${UPDATE_WAIT_STEP_MS}
      IntOp $2 $2 + 1
    ${Loop}
  ${EndIf}
  ${Do}
    Call ProgramRunning
    ${IfThen} $0 = 0 ${|} Return ${|}
    ${If} ${Silent}
    ${OrIf} $Passive = 1
    ${OrIf} $Update = 1
      MessageBox MB_OK|MB_ICONSTOP "$(ProgramStillRunning)" /SD IDOK
      SetErrorLevel ${EXIT_FAILED}
      Abort "$(ProgramStillRunning)"
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(CloseProgram)" /SD IDCANCEL IDRETRY retry
    SetErrorLevel ${EXIT_FAILED}
    Abort "$(ProgramStillRunning)"
    retry:
  ${Loop}
FunctionEnd

; Starts the installed program in its own folder with the command line given after /ARGS.
Function StartProgram
  SetOutPath "$INSTDIR"
  ${If} $ProgramArgs == ""
    Exec '"$INSTDIR\${PROGRAM_FILE}"'
  ${Else}
    Exec '"$INSTDIR\${PROGRAM_FILE}" $ProgramArgs'
  ${EndIf}
FunctionEnd

Function SkipPageWhenPassive
  ${IfThen} $Passive = 1 ${|} Abort ${|}
FunctionEnd

; No finish page in passive mode, nor when /R has started the program already.
Function SkipFinishPage
  ${If} $Passive = 1
  ${OrIf} $StartAfter = 1
    Abort
  ${EndIf}
FunctionEnd

; A per-user install writes without administrator rights, so the system's program folders and the
; Windows folder (which would fail halfway) are never taken. Sets SystemFolder for $INSTDIR.
Function CheckInstallFolder
  StrCpy $SystemFolder 0
  Push $PROGRAMFILES64
  Call CheckUnderFolder
  Push $PROGRAMFILES32
  Call CheckUnderFolder
  Push $WINDIR
  Call CheckUnderFolder
FunctionEnd

; Sets SystemFolder when $INSTDIR is the folder on the stack or inside it (case does not count).
Function CheckUnderFolder
  Exch $0
  Push $1
  Push $2
  StrLen $1 $0
  StrCpy $2 $INSTDIR $1
  ${If} $1 > 0
  ${AndIf} $2 == $0
    StrCpy $2 $INSTDIR 1 $1
    ${If} $2 == ""
    ${OrIf} $2 == "\"
      StrCpy $SystemFolder 1
    ${EndIf}
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The directory page keeps its "Install" button off for such a folder.
Function .onVerifyInstDir
  Call CheckInstallFolder
  ${IfThen} $SystemFolder = 1 ${|} Abort ${|}
FunctionEnd

Function .onInit
  Call ReadSwitches
  Call CheckWebView2Runtime
FunctionEnd

Section "${PRODUCT}"
  SectionIn RO
  SetShellVarContext current
  ${IfThen} $Passive = 1 ${|} SetAutoClose true ${|}
  ; A folder given with /D never meets the directory page's check.
  Call CheckInstallFolder
  ${If} $SystemFolder = 1
    MessageBox MB_ICONSTOP "$(SystemFolderRefused)" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  Call WaitForProgramEnd

  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=${PROGRAM_FILE}" "${PROGRAM}"
  File "/oname=${LOADER_FILE}" "${LOADER}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER_FILE}"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM_FILE}" "" "$INSTDIR\${PROGRAM_FILE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_FILE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER_FILE}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER_FILE}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ${IfThen} $StartAfter = 1 ${|} Call StartProgram ${|}
SectionEnd

; Removes what the installer made, and the program's own autostart entry, which would point at
; a program that is gone: in both hives (the machine's as far as the user may; the program writes
; it there when it can) with their approvals, and the first start's marker, so that a later
; install starts as a first one and switches autostart on again. The user's other settings stay.
Section "Uninstall"
  SetShellVarContext current
  ${Do}
    Call un.ProgramRunning
    ${IfThen} $0 = 0 ${|} ${ExitDo} ${|}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(CloseProgram)" /SD IDCANCEL IDRETRY uninstall_retry
    SetErrorLevel ${EXIT_FAILED}
    Abort "$(ProgramRunningUninstall)"
    uninstall_retry:
  ${Loop}

  Delete "$INSTDIR\${PROGRAM_FILE}"
  Delete "$INSTDIR\${LOADER_FILE}"
  Delete "$INSTDIR\${UNINSTALLER_FILE}"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  DeleteRegValue HKCU "${STARTUP_APPROVED_KEY}" "${PRODUCT}"
  DeleteRegValue HKLM "${RUN_KEY}" "${PRODUCT}"
  DeleteRegValue HKLM "${STARTUP_APPROVED_KEY}" "${PRODUCT}"
  ClearErrors  ; a machine-wide value the user may not delete stays, and that is no failure
  Delete "$APPDATA\${IDENTIFIER}\autostart-initialized"
SectionEnd
