<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>ENoSuchProfile</name>
    <message>
        <source>There is no profile named &quot;%1&quot;</source>
        <translation>「%1」という名前のプロファイルはありません</translation>
    </message>
</context>
<context>
    <name>EOutOfResources</name>
    <message>
        <source>Cannot get a timer</source>
        <translation>タイマーを取得できません</translation>
    </message>
</context>
<context>
    <name>EProfileNameError</name>
    <message>
        <source>The profile name &quot;%1&quot; cannot be saved: a name may not contain &quot;=&quot; or a line break, nor begin with &quot;[&quot; or &quot;;&quot;</source>
        <translation>プロファイル名「%1」は保存できません。名前には「=」や改行を含めることも、「[」や「;」で始めることもできません</translation>
    </message>
    <message>
        <source>A profile cannot be saved without a name</source>
        <translation>名前のないプロファイルは保存できません</translation>
    </message>
    <message>
        <source>The profile name &quot;%1&quot; cannot be saved: the list of profiles has no room for it; delete a profile or choose a shorter name</source>
        <translation>プロファイル名「%1」は保存できません: プロファイルの一覧に空きがありません。プロファイルを削除するか、短い名前にしてください</translation>
    </message>
</context>
<context>
    <name>ESettingsWriteError</name>
    <message>
        <source>Cannot write to %1</source>
        <translation>%1 に書き込めません</translation>
    </message>
    <message>
        <source>Cannot write to %1: %2</source>
        <translation>%1 に書き込めません（%2）</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>許可がありません</translation>
    </message>
    <message>
        <source>Operation not permitted</source>
        <translation>許可されていない操作です</translation>
    </message>
    <message>
        <source>Read-only file system</source>
        <translation>読み込み専用ファイルシステムです</translation>
    </message>
    <message>
        <source>No space left on device</source>
        <translation>デバイスに空き領域がありません</translation>
    </message>
    <message>
        <source>Disk quota exceeded</source>
        <translation>ディスク使用量制限を超過しました</translation>
    </message>
</context>
<context>
    <name>ErrorDisplay</name>
    <message>
        <source>Unknown error</source>
        <translation>不明なエラー</translation>
    </message>
</context>
<context>
    <name>OptionTable</name>
    <message>
        <source>recall the profile NAME (letter case does not matter)</source>
        <translation>プロファイル NAME を呼び出す (大文字と小文字は区別しない)</translation>
    </message>
    <message>
        <source>recall the profile after the current one, in the
list&apos;s order, wrapping around (the current one is the
first whose level the volume has, else the first)</source>
        <translation>一覧の順で現在の次のプロファイルを呼び出す (最後の
次は最初; 現在のプロファイルは音量と同じレベルの最初の
もの、なければ最初のもの)</translation>
    </message>
    <message>
        <source>recall the profile before the current one</source>
        <translation>現在の前のプロファイルを呼び出す</translation>
    </message>
    <message>
        <source>set the volume: a level 0..65535 (no %), N% of full, or
+N% / -N% added to the current level (N 0..100)</source>
        <translation>音量を設定する: レベル 0..65535 (% なし)、最大の N%、
または現在のレベルに +N% / -N% (N は 0..100)</translation>
    </message>
    <message>
        <source>switch mute on, off, or over</source>
        <translation>ミュートをオン、オフ、または切り替える</translation>
    </message>
    <message>
        <source>store the current volume as the profile NAME</source>
        <translation>現在の音量をプロファイル NAME として保存する</translation>
    </message>
    <message>
        <source>print the profiles, one a line: name, a tab, its level</source>
        <translation>プロファイルを 1 行に 1 つ出力する: 名前、タブ、レベル</translation>
    </message>
    <message>
        <source>print the lines &apos;volume: LEVEL&apos;, &apos;percent: N&apos;,
&apos;mute: on|off&apos;, and &apos;profile: NAME&apos; when a profile
has that level</source>
        <translation>&apos;volume: LEVEL&apos;、&apos;percent: N&apos;、&apos;mute: on|off&apos; の行と、
そのレベルのプロファイルがあれば &apos;profile: NAME&apos; の
行を出力する</translation>
    </message>
    <message>
        <source>start the window hidden, with the panel icon</source>
        <translation>ウィンドウを隠してパネルのアイコンと共に起動する</translation>
    </message>
    <message>
        <source>print this help and end</source>
        <translation>このヘルプを出力して終了する</translation>
    </message>
    <message>
        <source>print the version and end</source>
        <translation>バージョンを出力して終了する</translation>
    </message>
</context>
<context>
    <name>TBusService</name>
    <message>
        <source>the command arrived after its caller stopped waiting; nothing was changed</source>
        <translation>呼び出し元が待つのをやめた後にコマンドが届きました。何も変更していません</translation>
    </message>
    <message>
        <source>not a command for the running window</source>
        <translation>実行中のウィンドウに渡せるコマンドではありません</translation>
    </message>
</context>
<context>
    <name>TCommand</name>
    <message>
        <source>no profile named &quot;%1&quot;</source>
        <translation>「%1」という名前のプロファイルはありません</translation>
    </message>
    <message>
        <source>the profile &quot;%1&quot; holds no level</source>
        <translation>プロファイル「%1」にはレベルがありません</translation>
    </message>
    <message>
        <source>no profile is stored</source>
        <translation>プロファイルが保存されていません</translation>
    </message>
    <message>
        <source>nothing to do</source>
        <translation>何もすることがありません</translation>
    </message>
    <message>
        <source>%1 (kelvaro --help lists the options)</source>
        <translation>%1 (kelvaro --help でオプションの一覧を表示)</translation>
    </message>
    <message>
        <source>the session bus cannot be reached: %1; nothing was changed</source>
        <translation>セッションバスに接続できません: %1。何も変更していません</translation>
    </message>
    <message>
        <source>no sound server or sound card answers</source>
        <translation>サウンドサーバーもサウンドカードも応答しません</translation>
    </message>
    <message>
        <source>the running Kelvaro window did not answer within %1 ms; nothing was changed</source>
        <translation>実行中の Kelvaro ウィンドウが %1 ミリ秒以内に応答しませんでした。何も変更していません</translation>
    </message>
    <message>
        <source>the running Kelvaro window could not be reached: %1</source>
        <translation>実行中の Kelvaro ウィンドウに接続できません: %1</translation>
    </message>
</context>
<context>
    <name>TCommandLine</name>
    <message>
        <source>the argument &quot;%1&quot; is not valid text in the system&apos;s character encoding; nothing was done</source>
        <translation>引数「%1」はシステムの文字コードで正しいテキストではありません。何もしていません</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>予期しない引数 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>one command at a time: %1 given together</source>
        <translation>コマンドは一度に 1 つです: %1 が一緒に指定されました</translation>
    </message>
    <message>
        <source>--tray starts the window; it does not go with %1</source>
        <translation>--tray はウィンドウを起動します。%1 とは一緒に使えません</translation>
    </message>
    <message>
        <source>bad volume &apos;%1&apos;: give a level 0..65535, N%, +N% or -N% (N 0..100)</source>
        <translation>不正な音量 &apos;%1&apos;: レベル 0..65535、N%、+N% または -N% (N は 0..100) を指定してください</translation>
    </message>
    <message>
        <source>bad mute value &apos;%1&apos;: give on, off or toggle</source>
        <translation>不正なミュートの値 &apos;%1&apos;: on、off または toggle を指定してください</translation>
    </message>
    <message>
        <source>Usage: kelvaro [--tray | COMMAND]

Kelvaro controls the speakers&apos; volume and mute and keeps named volume profiles.
Without a command it opens its window. With one it does that one thing and
ends: when a Kelvaro window runs, the command is handed to that window; when
none runs, the command sets the sound server itself. One command at a time.
</source>
        <translation>使い方: kelvaro [--tray | コマンド]

Kelvaro はスピーカーの音量とミュートを操作し、名前付きの音量プロファイルを
保存します。コマンドなしではウィンドウを開きます。コマンドがあればそれだけを
行って終了します: Kelvaro のウィンドウが実行中ならコマンドはそのウィンドウに
渡され、なければコマンドが自分でサウンドサーバーを設定します。コマンドは一度に
1 つです。
</translation>
    </message>
    <message>
        <source>Commands:</source>
        <translation>コマンド:</translation>
    </message>
    <message>
        <source>Options:</source>
        <translation>オプション:</translation>
    </message>
    <message>
        <source>Examples:</source>
        <translation>例:</translation>
    </message>
    <message>
        <source>Exit status: 0 done; 1 failed (unknown profile, bad value, refused name, no
sound server), with nothing changed; 2 the command line is wrong.
</source>
        <translation>終了ステータス: 0 完了; 1 失敗 (不明なプロファイル、不正な値、拒否された名前、
サウンドサーバーなし)、何も変更なし; 2 コマンドラインが誤っている。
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
        <translation>スピーカーのマスター音量（%1〜%2）</translation>
    </message>
    <message>
        <source>The volume as a number, %1 to %2</source>
        <comment>accessible description</comment>
        <translation>音量を表す数値（%1〜%2）</translation>
    </message>
    <message>
        <source>Turns the speakers off and on</source>
        <comment>accessible description</comment>
        <translation>スピーカーの音を消したり戻したりします</translation>
    </message>
    <message>
        <source>The name of a saved volume level; choosing one recalls its level</source>
        <comment>accessible description</comment>
        <translation>保存した音量の名前。選ぶとその音量に戻ります</translation>
    </message>
    <message>
        <source>Saves the current volume under the profile&apos;s name</source>
        <comment>accessible description</comment>
        <translation>現在の音量をプロファイルの名前で保存します</translation>
    </message>
    <message>
        <source>Forgets the profile of that name</source>
        <comment>accessible description</comment>
        <translation>その名前のプロファイルを削除します</translation>
    </message>
    <message>
        <source>Opens the menu with Mixer, Help and About; Shift+F10 opens it too</source>
        <comment>accessible description</comment>
        <translation>Mixer、Help、About のメニューを開きます。Shift+F10 でも開きます</translation>
    </message>
</context>
<context>
    <name>TNotifier</name>
    <message>
        <source>Muted</source>
        <translation>ミュート</translation>
    </message>
    <message>
        <source>Limited to %1% on %2</source>
        <translation>%2 を %1% に制限しました</translation>
    </message>
    <message>
        <source>Lowered to %1% on %2</source>
        <translation>%2 を %1% に下げました</translation>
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
        <translation>このシステムには %1 を開けるものがありません（xdg-utils パッケージの xdg-open がありません）</translation>
    </message>
</context>
</TS>
