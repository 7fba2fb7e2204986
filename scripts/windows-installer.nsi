; Installer of the QUVA programs for Windows, built by scripts/package-windows.sh
; (makensis -DVERSION=... -DINSTALLIEREN=... -DENTFERNEN=... -DAUSGABE=...).
; Per user, without administrator rights: the programs go to
; %LOCALAPPDATA%\Programs\QUVA, where the settings file beside each program
; stays writable. The uninstaller removes exactly the installed files, so
; settings files, production records, logs and hex files stay.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define PRODUKT "QUVA Analyseprogramm V2"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QUVA"

Name "${PRODUKT}"
OutFile "${AUSGABE}"
InstallDir "$LOCALAPPDATA\Programs\QUVA"
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
ShowInstDetails show
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUKT}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUKT} Setup"
VIAddVersionKey /LANG=0 "LegalCopyright" ""

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Programme"
  SetOutPath "$INSTDIR"
  !include "${INSTALLIEREN}"
  WriteUninstaller "$INSTDIR\Deinstallieren.exe"
  ; The programs find the logo and their hex files in the working folder.
  CreateDirectory "$SMPROGRAMS\QUVA"
  CreateShortCut "$SMPROGRAMS\QUVA\${PRODUKT}.lnk" "$INSTDIR\QUVA_Razezuvora_V2.exe"
  CreateShortCut "$SMPROGRAMS\QUVA\${PRODUKT} (Experte).lnk" "$INSTDIR\QUVA_Razezuvora_V2_Experte.exe"
  CreateShortCut "$SMPROGRAMS\QUVA\Deinstallieren.lnk" "$INSTDIR\Deinstallieren.exe"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUKT}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\Deinstallieren.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\Deinstallieren.exe" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  !include "${ENTFERNEN}"
  Delete "$INSTDIR\Deinstallieren.exe"
  Delete "$SMPROGRAMS\QUVA\${PRODUKT}.lnk"
  Delete "$SMPROGRAMS\QUVA\${PRODUKT} (Experte).lnk"
  Delete "$SMPROGRAMS\QUVA\Deinstallieren.lnk"
  RMDir "$SMPROGRAMS\QUVA"
  ; Removed only when nothing of the user's is left in it.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINST_KEY}"
SectionEnd
