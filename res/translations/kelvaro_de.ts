<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>ENoSuchProfile</name>
    <message>
        <source>There is no profile named &quot;%1&quot;</source>
        <translation>Es gibt kein Profil namens „%1“</translation>
    </message>
</context>
<context>
    <name>EOutOfResources</name>
    <message>
        <source>Cannot get a timer</source>
        <translation>Es kann kein Timer angelegt werden</translation>
    </message>
</context>
<context>
    <name>EProfileNameError</name>
    <message>
        <source>The profile name &quot;%1&quot; cannot be saved: a name may not contain &quot;=&quot; or a line break, nor begin with &quot;[&quot; or &quot;;&quot;</source>
        <translation>Der Profilname „%1“ kann nicht gespeichert werden: Ein Name darf weder „=“ noch einen Zeilenumbruch enthalten und nicht mit „[“ oder „;“ beginnen</translation>
    </message>
</context>
<context>
    <name>ESettingsWriteError</name>
    <message>
        <source>Cannot write to %1</source>
        <translation>%1 kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Cannot write to %1: %2</source>
        <translation>%1 kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>Keine Berechtigung</translation>
    </message>
    <message>
        <source>Operation not permitted</source>
        <translation>Die Operation ist nicht erlaubt</translation>
    </message>
    <message>
        <source>Read-only file system</source>
        <translation>Das Dateisystem ist nur lesbar</translation>
    </message>
    <message>
        <source>No space left on device</source>
        <translation>Auf dem Gerät ist kein Speicherplatz mehr verfügbar</translation>
    </message>
    <message>
        <source>Disk quota exceeded</source>
        <translation>Der zugewiesene Plattenplatz ist erschöpft</translation>
    </message>
</context>
<context>
    <name>ErrorDisplay</name>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
</context>
<context>
    <name>TMainLayout</name>
    <message>
        <source>Kelvaro</source>
        <translation>Kelvaro</translation>
    </message>
    <message>
        <source>Min</source>
        <translation>Min</translation>
    </message>
    <message>
        <source>Max</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>&amp;Volume:</source>
        <translation>&amp;Volume:</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>&amp;Mute</source>
        <translation>&amp;Mute</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>&amp;Profile:</source>
        <translation>&amp;Profile:</translation>
    </message>
    <message>
        <source>Kelvaro  ver.1.00</source>
        <translation>Kelvaro  ver.1.00</translation>
    </message>
    <message>
        <source>&amp;Mixer...</source>
        <translation>&amp;Mixer...</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>&amp;About...</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>Volume level</source>
        <translation>Volume level</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>Profile</source>
        <translation>Profile</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Kelvaro version 1.00</source>
        <translation>Kelvaro version 1.00</translation>
    </message>
    <message>
        <source>Kelvaro menu</source>
        <translation>Kelvaro menu</translation>
    </message>
    <message>
        <source>The speakers&apos; master volume, %1 to %2</source>
        <comment>accessible description</comment>
        <translation>Die Gesamtlautstärke der Lautsprecher, %1 bis %2</translation>
    </message>
    <message>
        <source>The volume as a number, %1 to %2</source>
        <comment>accessible description</comment>
        <translation>Die Lautstärke als Zahl, %1 bis %2</translation>
    </message>
    <message>
        <source>Turns the speakers off and on</source>
        <comment>accessible description</comment>
        <translation>Schaltet die Lautsprecher aus und ein</translation>
    </message>
    <message>
        <source>The name of a saved volume level; choosing one recalls its level</source>
        <comment>accessible description</comment>
        <translation>Der Name einer gespeicherten Lautstärke; wer einen wählt, stellt ihre Lautstärke wieder ein</translation>
    </message>
    <message>
        <source>Saves the current volume under the profile&apos;s name</source>
        <comment>accessible description</comment>
        <translation>Speichert die aktuelle Lautstärke unter dem Namen des Profils</translation>
    </message>
    <message>
        <source>Forgets the profile of that name</source>
        <comment>accessible description</comment>
        <translation>Vergisst das Profil dieses Namens</translation>
    </message>
    <message>
        <source>Opens the menu with Mixer, Help and About; Shift+F10 opens it too</source>
        <comment>accessible description</comment>
        <translation>Öffnet das Menü mit Mixer, Help und About; Umschalt+F10 öffnet es auch</translation>
    </message>
</context>
<context>
    <name>TNotifier</name>
    <message>
        <source>Muted</source>
        <translation>Stumm</translation>
    </message>
    <message>
        <source>Limited to %1% on %2</source>
        <translation>Auf %1% begrenzt: %2</translation>
    </message>
    <message>
        <source>Lowered to %1% on %2</source>
        <translation>Auf %1% gesenkt: %2</translation>
    </message>
</context>
<context>
    <name>TfrmAbout</name>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>Kelvaro</source>
        <translation>Kelvaro</translation>
    </message>
    <message>
        <source>Version %1.%2</source>
        <translation>Version %1.%2</translation>
    </message>
    <message>
        <source>© 2026 Kelvaro team</source>
        <translation>© 2026 Kelvaro team</translation>
    </message>
</context>
</TS>
