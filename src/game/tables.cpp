#include "game/tables.h"

namespace obrin::game {

// A row here is decisive: it is looked up before the skip words and install folders, so the game
// is recognised wherever its file lies. Should a file name occur twice, the first row counts.
const std::array<KnownGame, 31> KNOWN_GAMES = {{
    {"cs2.exe", "Counter-Strike 2"},
    {"dota2.exe", "Dota 2"},
    {"valorant-win64-shipping.exe", "VALORANT"},
    {"league of legends.exe", "League of Legends"},
    {"fortniteclient-win64-shipping.exe", "Fortnite"},
    {"r5apex.exe", "Apex Legends"},
    {"r5apex_dx12.exe", "Apex Legends"},
    {"gta5.exe", "Grand Theft Auto V"},
    {"gta5_enhanced.exe", "Grand Theft Auto V"},
    {"rdr2.exe", "Red Dead Redemption 2"},
    {"tslgame.exe", "PUBG: Battlegrounds"},
    {"rustclient.exe", "Rust"},
    {"destiny2.exe", "Destiny 2"},
    {"escapefromtarkov.exe", "Escape from Tarkov"},
    {"warframe.x64.exe", "Warframe"},
    {"wow.exe", "World of Warcraft"},
    {"overwatch.exe", "Overwatch 2"},
    {"diablo iv.exe", "Diablo IV"},
    {"worldoftanks.exe", "Мир танков"},
    {"worldofwarships.exe", "Мир кораблей"},
    {"robloxplayerbeta.exe", "Roblox"},
    {"minecraft.windows.exe", "Minecraft"},
    {"eldenring.exe", "Elden Ring"},
    {"bg3.exe", "Baldur's Gate 3"},
    {"bg3_dx11.exe", "Baldur's Gate 3"},
    {"cyberpunk2077.exe", "Cyberpunk 2077"},
    {"witcher3.exe", "The Witcher 3"},
    {"deadbydaylight-win64-shipping.exe", "Dead by Daylight"},
    {"rocketleague.exe", "Rocket League"},
    {"helldivers2.exe", "Helldivers 2"},
    {"marvel-win64-shipping.exe", "Marvel Rivals"},
}};

const std::array<std::string_view, 20> SKIP_WORDS = {
    "launcher",   "crash",   "report",  "setup",         "install",  "unins",     "redist",
    "prereq",     "helper",  "update",  "easyanticheat", "battleye", "beservice", "cefprocess",
    "subprocess", "service", "overlay", "vc_redist",     "dxsetup",  "dotnet",
};

// Order decides, not the position in the path: for "C:\Epic Games\steamapps\common\X\x.exe" the
// Steam marker wins and the folder is X. The search stops once the Steam marker is found, so it
// has to stay first. The index is a bit in an 8-bit mask, which allows eight markers.
const std::array<std::string_view, 7> INSTALL_ROOT_MARKERS = {
    "\\steamapps\\common\\",
    "\\epic games\\",
    "\\gog galaxy\\games\\",
    "\\riot games\\",
    "\\ubisoft game launcher\\games\\",
    "\\ea games\\",
    "\\xboxgames\\",
};

const std::array<std::string_view, 8> NON_GAME_FOLDERS = {
    "riot client",       "launcher", "directxredist",        "_commonredist",
    "steamworks shared", "steamvr",  "epic online services", "gamesave",
};

}  // namespace obrin::game
