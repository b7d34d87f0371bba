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
    <message>
        <source>A profile cannot be saved without a name</source>
        <translation>Ein Profil kann nicht ohne Namen gespeichert werden</translation>
    </message>
    <message>
        <source>The profile name &quot;%1&quot; cannot be saved: the list of profiles has no room for it; delete a profile or choose a shorter name</source>
        <translation>Der Profilname „%1“ kann nicht gespeichert werden: In der Liste der Profile ist kein Platz mehr für ihn; löschen Sie ein Profil oder wählen Sie einen kürzeren Namen</translation>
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
    <name>OptionTable</name>
    <message>
        <source>recall the profile NAME (letter case does not matter)</source>
        <translation>das Profil NAME abrufen (Groß- und Kleinschreibung egal)</translation>
    </message>
    <message>
        <source>recall the profile after the current one, in the
list&apos;s order, wrapping around (the current one is the
first whose level the volume has, else the first)</source>
        <translation>das Profil nach dem aktuellen abrufen, in der Reihenfolge
der Liste, am Ende wieder von vorn (das aktuelle ist das
erste mit der Stufe der Lautstärke, sonst das erste)</translation>
    </message>
    <message>
        <source>recall the profile before the current one</source>
        <translation>das Profil vor dem aktuellen abrufen</translation>
    </message>
    <message>
        <source>set the volume: a level 0..65535 (no %), N% of full, or
+N% / -N% added to the current level (N 0..100)</source>
        <translation>die Lautstärke setzen: eine Stufe 0..65535 (ohne %), N% der
vollen, oder +N% / -N% zur aktuellen Stufe (N 0..100)</translation>
    </message>
    <message>
        <source>switch mute on, off, or over</source>
        <translation>Stummschaltung ein, aus oder umschalten</translation>
    </message>
    <message>
        <source>store the current volume as the profile NAME</source>
        <translation>die aktuelle Lautstärke als Profil NAME speichern</translation>
    </message>
    <message>
        <source>print the profiles, one a line: name, a tab, its level</source>
        <translation>die Profile ausgeben, eines je Zeile: Name, Tabulator, Stufe</translation>
    </message>
    <message>
        <source>print the lines &apos;volume: LEVEL&apos;, &apos;percent: N&apos;,
&apos;mute: on|off&apos;, and &apos;profile: NAME&apos; when a profile
has that level</source>
        <translation>die Zeilen &apos;volume: LEVEL&apos;, &apos;percent: N&apos;,
&apos;mute: on|off&apos; und &apos;profile: NAME&apos; ausgeben, wenn ein
Profil diese Stufe hat</translation>
    </message>
    <message>
        <source>start the window hidden, with the panel icon</source>
        <translation>das Fenster verborgen starten, mit dem Symbol in der Leiste</translation>
    </message>
    <message>
        <source>print this help and end</source>
        <translation>diese Hilfe ausgeben und enden</translation>
    </message>
    <message>
        <source>print the version and end</source>
        <translation>die Version ausgeben und enden</translation>
    </message>
</context>
<context>
    <name>TBusService</name>
    <message>
        <source>the command arrived after its caller stopped waiting; nothing was changed</source>
        <translation>der Befehl kam an, nachdem sein Aufrufer nicht mehr wartete; nichts wurde geändert</translation>
    </message>
    <message>
        <source>not a command for the running window</source>
        <translation>kein Befehl für das laufende Fenster</translation>
    </message>
</context>
<context>
    <name>TCommand</name>
    <message>
        <source>no profile named &quot;%1&quot;</source>
        <translation>kein Profil namens „%1“</translation>
    </message>
    <message>
        <source>the profile &quot;%1&quot; holds no level</source>
        <translation>das Profil „%1“ enthält keine Stufe</translation>
    </message>
    <message>
        <source>no profile is stored</source>
        <translation>kein Profil ist gespeichert</translation>
    </message>
    <message>
        <source>nothing to do</source>
        <translation>nichts zu tun</translation>
    </message>
    <message>
        <source>%1 (kelvaro --help lists the options)</source>
        <translation>%1 (kelvaro --help listet die Optionen)</translation>
    </message>
    <message>
        <source>the session bus cannot be reached: %1; nothing was changed</source>
        <translation>der Sitzungsbus ist nicht erreichbar: %1; nichts wurde geändert</translation>
    </message>
    <message>
        <source>no sound server or sound card answers</source>
        <translation>kein Soundserver und keine Soundkarte antwortet</translation>
    </message>
    <message>
        <source>the running Kelvaro window did not answer within %1 ms; nothing was changed</source>
        <translation>das laufende Kelvaro-Fenster hat nicht innerhalb von %1 ms geantwortet; nichts wurde geändert</translation>
    </message>
    <message>
        <source>the running Kelvaro window could not be reached: %1</source>
        <translation>das laufende Kelvaro-Fenster ist nicht erreichbar: %1</translation>
    </message>
</context>
<context>
    <name>TCommandLine</name>
    <message>
        <source>the argument &quot;%1&quot; is not valid text in the system&apos;s character encoding; nothing was done</source>
        <translation>das Argument „%1“ ist kein gültiger Text in der Zeichenkodierung des Systems; nichts wurde getan</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>unerwartetes Argument &apos;%1&apos;</translation>
    </message>
    <message>
        <source>one command at a time: %1 given together</source>
        <translation>ein Befehl auf einmal: %1 zusammen angegeben</translation>
    </message>
    <message>
        <source>--tray starts the window; it does not go with %1</source>
        <translation>--tray startet das Fenster; es passt nicht zu %1</translation>
    </message>
    <message>
        <source>bad volume &apos;%1&apos;: give a level 0..65535, N%, +N% or -N% (N 0..100)</source>
        <translation>ungültige Lautstärke &apos;%1&apos;: geben Sie eine Stufe 0..65535, N%, +N% oder -N% an (N 0..100)</translation>
    </message>
    <message>
        <source>bad mute value &apos;%1&apos;: give on, off or toggle</source>
        <translation>ungültiger Wert für die Stummschaltung &apos;%1&apos;: geben Sie on, off oder toggle an</translation>
    </message>
    <message>
        <source>Usage: kelvaro [--tray | COMMAND]

Kelvaro controls the speakers&apos; volume and mute and keeps named volume profiles.
Without a command it opens its window. With one it does that one thing and
ends: when a Kelvaro window runs, the command is handed to that window; when
none runs, the command sets the sound server itself. One command at a time.
</source>
        <translation>Aufruf: kelvaro [--tray | BEFEHL]

Kelvaro steuert Lautstärke und Stummschaltung der Lautsprecher und hält benannte
Lautstärkeprofile. Ohne Befehl öffnet es sein Fenster. Mit einem tut es genau
das und endet: Läuft ein Kelvaro-Fenster, wird der Befehl an dieses Fenster
übergeben; läuft keines, setzt der Befehl den Soundserver selbst. Ein Befehl auf
einmal.
</translation>
    </message>
    <message>
        <source>Commands:</source>
        <translation>Befehle:</translation>
    </message>
    <message>
        <source>Options:</source>
        <translation>Optionen:</translation>
    </message>
    <message>
        <source>Examples:</source>
        <translation>Beispiele:</translation>
    </message>
    <message>
        <source>Exit status: 0 done; 1 failed (unknown profile, bad value, refused name, no
sound server), with nothing changed; 2 the command line is wrong.
</source>
        <translation>Rückgabewert: 0 erledigt; 1 fehlgeschlagen (unbekanntes Profil, ungültiger Wert,
abgelehnter Name, kein Soundserver), nichts geändert; 2 die Befehlszeile ist
falsch.
</translation>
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
<context>
    <name>TfrmMain</name>
    <message>
        <source>Nothing on this system can open %1 (xdg-open, of the package xdg-utils, is missing)</source>
        <translation>Nichts auf diesem System kann %1 öffnen (xdg-open aus dem Paket xdg-utils fehlt)</translation>
    </message>
</context>
</TS>
