; The Windows installer, zelvo_messenger_installer.exe, made by release.sh
; with makensis (Debian's nsis):
;   makensis -DSTAGE=<folder with zelvo_messenger.exe and sounds\>
;            -DVERSION_FILE=<zelvo_version.nsh> -DOUTFILE=<installer> installer.nsi
;
; It installs for the current user alone, without administrator rights, into
; %LOCALAPPDATA%\Programs\Zelvo Messenger: the program, its sounds and the
; uninstaller unins000.exe (the file by which the program knows an installer
; build), a Start-menu shortcut and an entry in "Apps & features".
;
; Flags: /S (NSIS's own) and /VERYSILENT run without any window; /SILENT and
; /NORESTART are accepted (nothing here restarts the computer). The files are
; replaced only once the program no longer runs from the folder: the
; installer waits for it (the program's update hand-over ends it right after
; starting the installer); with /CLOSEAPPLICATIONS a program that is still
; running after a while is ended. The user's settings and stored password
; live elsewhere (%APPDATA%) and are kept on upgrade and uninstall.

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

!define PRODUCT "Zelvo Messenger"
!define PUBLISHER "Quorvex"
!define EXE "zelvo_messenger.exe"
!define UNINSTALLER "unins000.exe"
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
      nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM ${EXE}'
      Pop $R3
    ${EndIf}
    Sleep 1000
    IntOp $R2 $R2 + 1
  ${Loop}
FunctionEnd
!macroend

!insertmacro READ_FLAGS ""
!insertmacro READ_FLAGS "un."
!insertmacro WAIT_FOR_PROGRAM ""
!insertmacro WAIT_FOR_PROGRAM "un."

Function .onInit
  Call read_flags
FunctionEnd

Function un.onInit
  Call un.read_flags
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  Call wait_for_program
  SetOverwrite on
  ; The sound packs as released: packs of earlier versions are replaced whole.
  RMDir /r "$INSTDIR\sounds"
  ; Everything the archive holds under its folder zelvo_messenger.
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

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
  Delete "$INSTDIR\${EXE}"
  RMDir /r "$INSTDIR\sounds"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: whatever else the user put there stays.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
