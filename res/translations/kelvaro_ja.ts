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
</TS>
