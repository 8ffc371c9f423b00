; The Windows installer, zelvo_messenger_installer.exe, made by release.sh
; with makensis (Debian's nsis):
;   makensis -DSTAGE=<folder with zelvo_messenger.exe and sounds\>
;            -DVERSION_FILE=<zelvo_version.nsh> -DOUTFILE=<installer> installer.nsi
;
; It installs for the current user alone, without administrator rights, into
; %LOCALAPPDATA%\Programs\Zelvo Messenger: the program, its sounds and the
; uninstaller unins000.exe (the file by which the program knows an installer
; build), a Start-menu shortcut and an entry in "Apps & features". A chosen
; folder that already holds other things gets the program in a folder
; "Zelvo Messenger" of its own inside it.
;
; Every file is installed by name (installer_files.sh lists the stage at
; build time) and listed in installed_files.txt beside the program; an
; upgrade removes the files of that list, and uninstall those it installed,
; each by name, so nothing the user put there is ever removed.
;
; The Start-menu shortcut carries the program's application identity
; (APP_ID below, the text the program sets at start-up): Windows shows the
; program's toasts through it, and the program uses it rather than making a
; shortcut of its own.
;
; Flags: /S (NSIS's own) and /VERYSILENT run without any window; /SILENT and
; /NORESTART are accepted (nothing here restarts the computer); /D=<folder>,
; last, is the folder to install into or update (the update hand-over names
; the folder of the program that runs it). The files are replaced only once
; the program no longer runs from the folder: the installer waits for it
; (the program's update hand-over ends it right after starting the
; installer); with /CLOSEAPPLICATIONS a copy of the program that still runs
; from that folder after a while is ended. Copies elsewhere (a portable one)
; are left alone. The user's settings and stored password live elsewhere
; (%APPDATA%) and are kept on upgrade and uninstall.

Unicode true
Target amd64-unicode
; -DCOMPRESSOR=zlib makes a quicker, larger installer (the tests' own).
!ifndef COMPRESSOR
  !define COMPRESSOR "/SOLID lzma"
!endif
SetCompressor ${COMPRESSOR}
RequestExecutionLevel user
ManifestDPIAware true

!include "${VERSION_FILE}"
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "StrFunc.nsh"
!include "TextFunc.nsh"
!include "Win\COM.nsh"
!include "Win\Propkey.nsh"

; The stage's files, one by one: INSTALL_FILES, WRITE_LIST, REMOVE_FILES.
!tempfile FILE_MACROS
!system '"${__FILEDIR__}/installer_files.sh" "${STAGE}" >"${FILE_MACROS}"' = 0
!include "${FILE_MACROS}"
!delfile "${FILE_MACROS}"

${StrLoc}

!define PRODUCT "Zelvo Messenger"
!define PUBLISHER "Quorvex"
!define EXE "zelvo_messenger.exe"
!define UNINSTALLER "unins000.exe"
!define FILE_LIST "installed_files.txt"
; The program's application identity (src/platform/app_identity.h).
!define APP_ID "Zelvo.Zelvo_Messenger"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; Where the toolkit makes a shortcut for toasts when the program names
; none, as releases before this installer's did.
!define TOOLKIT_SHORTCUT "$STARTMENU\${PRODUCT}.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZelvoMessenger"
; Seconds to wait for the running program to end before it is ended
; (/CLOSEAPPLICATIONS), and in all before giving up.
!define CLOSE_AFTER 10
!define GIVE_UP_AFTER 60

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION_TAG}"

VIProductVersion "${VERSION_NUMBERS}"
VIFileVersion "${VERSION_NUMBERS}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION_NUMBERS}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION_NUMBERS}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var CloseApplications

; Reads the flags; `un` is "" for the installer and "un." for the uninstaller.
!macro READ_FLAGS un
Function ${un}read_flags
  SetShellVarContext current
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/VERYSILENT" $R1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/CLOSEAPPLICATIONS" $R1
  ${IfNot} ${Errors}
    StrCpy $CloseApplications 1
  ${EndIf}
FunctionEnd
!macroend

; Ends every process that runs $INSTDIR\${EXE}; copies of the program in
; other folders go on.
!macro END_PROGRAM un
Function ${un}end_program
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  ; Room for 4096 process ids, more than a desktop runs.
  System::Alloc 16384
  Pop $0
  System::Call 'kernel32::K32EnumProcesses(p r0, i 16384, *i .r1) i .r2'
  ${If} $2 <> 0
    IntOp $1 $1 / 4
    StrCpy $2 0
    ${DoWhile} $2 < $1
      IntOp $3 $2 * 4
      IntPtrOp $3 $0 + $3
      System::Call '*$3(i .r4)'
      ; PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE
      System::Call 'kernel32::OpenProcess(i 0x1001, i 0, i r4) p .r5'
      ${If} $5 P<> 0
        System::Call 'kernel32::QueryFullProcessImageNameW(p r5, i 0, w .r6, *i ${NSIS_MAX_STRLEN}) i .r4'
        ; Compared without regard to case, as Windows compares paths.
        ${If} $4 <> 0
        ${AndIf} $6 == "$INSTDIR\${EXE}"
          System::Call 'kernel32::TerminateProcess(p r5, i 1)'
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p r5)'
      ${EndIf}
      IntOp $2 $2 + 1
    ${Loop}
  ${EndIf}
  System::Free $0
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend

; Returns once the program in $INSTDIR can be replaced: no process runs it
; (a running program's file cannot be opened for writing). Asks the user to
; close it when not silent; ends it after CLOSE_AFTER seconds with
; /CLOSEAPPLICATIONS; gives up after GIVE_UP_AFTER seconds.
!macro WAIT_FOR_PROGRAM un
Function ${un}wait_for_program
  StrCpy $R2 0
  ${DoWhile} ${FileExists} "$INSTDIR\${EXE}"
    ClearErrors
    FileOpen $R3 "$INSTDIR\${EXE}" a
    ${IfNot} ${Errors}
      FileClose $R3
      ${ExitDo}
    ${EndIf}
    ${IfNot} ${Silent}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${PRODUCT} is running. Close it (also from its tray icon), then choose Retry." IDRETRY retry
      Abort
      retry:
      ${Continue}
    ${EndIf}
    ${If} $R2 >= ${GIVE_UP_AFTER}
      SetErrorLevel 5
      Abort "${PRODUCT} is still running."
    ${EndIf}
    ${If} $R2 == ${CLOSE_AFTER}
    ${AndIf} $CloseApplications == 1
      Call ${un}end_program
    ${EndIf}
    Sleep 1000
    IntOp $R2 $R2 + 1
  ${Loop}
FunctionEnd
!macroend

; Removes the shortcut whose path is on the stack if it leads to the
; program in $INSTDIR: a shortcut of that name that leads elsewhere (to
; another installation) is not this installation's.
!macro REMOVE_SHORTCUT un
Function ${un}remove_shortcut
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $4 ""
  ${If} ${FileExists} "$0"
    !insertmacro ComHlpr_CreateInProcInstance ${CLSID_ShellLink} ${IID_IShellLink} r1 ""
    ${If} $1 P<> 0
      ${IUnknown::QueryInterface} $1 '("${IID_IPersistFile}",.r2)'
      ${If} $2 P<> 0
        ${IPersistFile::Load} $2 '("$0",${STGM_READ}).r3'
        ${If} $3 = 0
          ${IShellLink::GetPath} $1 '(.r4,${NSIS_MAX_STRLEN},0,0).r3'
        ${EndIf}
        ${IUnknown::Release} $2 ""
      ${EndIf}
      ${IUnknown::Release} $1 ""
    ${EndIf}
  ${EndIf}
  ${If} $4 == "$INSTDIR\${EXE}"
    Delete "$0"
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend

!insertmacro READ_FLAGS ""
!insertmacro READ_FLAGS "un."
!insertmacro END_PROGRAM ""
!insertmacro END_PROGRAM "un."
!insertmacro WAIT_FOR_PROGRAM ""
!insertmacro WAIT_FOR_PROGRAM "un."
!insertmacro REMOVE_SHORTCUT ""
!insertmacro REMOVE_SHORTCUT "un."

; A folder that holds anything but this program (the user chose "C:\Tools",
; say) gets the program in a folder of its own inside it, so that the
; program's files never lie among the user's.
Function choose_folder
  ${Do}
    ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    ${AndIf} ${FileExists} "$INSTDIR\${EXE}"
      ${ExitDo}
    ${EndIf}
    ${DirState} "$INSTDIR" $R0
    ${If} $R0 != 1
      ${ExitDo}
    ${EndIf}
    StrCpy $INSTDIR "$INSTDIR\${PRODUCT}"
  ${Loop}
FunctionEnd

; Removes, by name, what the install before this one listed: a line is a
; file, or a folder (ending with "\") removed only when empty. A line that
; could reach outside the folder is passed over.
Function remove_listed_files
  ClearErrors
  FileOpen $R0 "$INSTDIR\${FILE_LIST}" r
  ${If} ${Errors}
    Return
  ${EndIf}
  ${Do}
    ClearErrors
    FileRead $R0 $R1
    ${If} ${Errors}
      ${ExitDo}
    ${EndIf}
    ${TrimNewLines} "$R1" $R1
    StrCpy $R2 $R1 1
    ${StrLoc} $R3 "$R1" ":" ">"
    ${StrLoc} $R4 "$R1" ".." ">"
    ${StrLoc} $R5 "$R1" "/" ">"
    ${If} $R1 == ""
    ${OrIf} $R2 == "\"
    ${OrIf} $R3 != ""
    ${OrIf} $R4 != ""
    ${OrIf} $R5 != ""
      ${Continue}
    ${EndIf}
    StrCpy $R2 $R1 "" -1
    ${If} $R2 == "\"
      RMDir "$INSTDIR\$R1"
    ${Else}
      Delete "$INSTDIR\$R1"
    ${EndIf}
  ${Loop}
  FileClose $R0
  Delete "$INSTDIR\${FILE_LIST}"
FunctionEnd

; Makes the Start-menu shortcut and marks it with the program's application
; identity (PKEY_AppUserModel_ID, through the shell's own IShellLink and
; IPropertyStore: Debian's NSIS has no plug-in for it). Should the marking
; fail, the shortcut stays unmarked and the program marks it itself when it
; first shows a toast.
Function make_shortcut
  CreateShortCut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  !insertmacro ComHlpr_CreateInProcInstance ${CLSID_ShellLink} ${IID_IShellLink} r0 ""
  ${If} $0 P<> 0
    ${IUnknown::QueryInterface} $0 '("${IID_IPersistFile}",.r1)'
    ${If} $1 P<> 0
      ${IPersistFile::Load} $1 '("${SHORTCUT}",${STGM_READWRITE}).r2'
      ${If} $2 = 0
        ${IUnknown::QueryInterface} $0 '("${IID_IPropertyStore}",.r3)'
        ${If} $3 P<> 0
          System::Call '*${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ID})p.r4'
          System::Call '*(&w64 "${APP_ID}")p.r5'
          ; A PROPVARIANT of this 64-bit installer: VT_LPWSTR, padding, the
          ; string's address.
          System::Call '*(&i2 ${VT_LPWSTR},&i6 0,p r5,&i8 0)p.r6'
          ${IPropertyStore::SetValue} $3 '($4,$6).r2'
          ${If} $2 = 0
            ${IPropertyStore::Commit} $3 '().r2'
          ${EndIf}
          ${If} $2 = 0
            ${IPersistFile::Save} $1 '("${SHORTCUT}",1).r2'
          ${EndIf}
          ${If} $2 <> 0
            DetailPrint "The shortcut was not marked with the program's identity (error $2)."
          ${EndIf}
          System::Free $6
          System::Free $5
          System::Free $4
          ${IUnknown::Release} $3 ""
        ${EndIf}
      ${EndIf}
      ${IUnknown::Release} $1 ""
    ${EndIf}
    ${IUnknown::Release} $0 ""
  ${EndIf}
FunctionEnd

Function .onInit
  Call read_flags
FunctionEnd

Function un.onInit
  Call un.read_flags
FunctionEnd

Section "Install"
  Call choose_folder
  SetOutPath "$INSTDIR"
  Call wait_for_program
  SetOverwrite on
  Call remove_listed_files
  !insertmacro INSTALL_FILES
  ClearErrors
  FileOpen $R0 "$INSTDIR\${FILE_LIST}" w
  ${IfNot} ${Errors}
    !insertmacro WRITE_LIST
    FileClose $R0
  ${EndIf}
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  Call make_shortcut
  Push "${TOOLKIT_SHORTCUT}"
  Call remove_shortcut

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION_NUMBERS}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $R0 $R1 $R2
  IntFmt $R0 "0x%08X" $R0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$R0"
SectionEnd

Section "Uninstall"
  Call un.wait_for_program
  !insertmacro REMOVE_FILES
  Delete "$INSTDIR\${FILE_LIST}"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: whatever else the user put there stays.
  RMDir "$INSTDIR"
  Push "${SHORTCUT}"
  Call un.remove_shortcut
  Push "${TOOLKIT_SHORTCUT}"
  Call un.remove_shortcut
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
