/*
 * Tests ClientFileRule, which judges the native paths a client may read or write and gives them
 * Windows names. It is built from a map of drive letters to folders, the letters of root drives
 * the operator opened, and the server's data folder. Allows refuses paths that are not absolute
 * and canonical or not strictly beneath a reachable drive. It also refuses the server's own and
 * working files, and lets writes reach only audio files. The Server reach passes every path given
 * here.
 */
#include "audio/ClientFileRule.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zd {
namespace {

const std::string kDriveC = "/srv/wine/drive_c";
const std::string kData = "/srv/wine/drive_c/Cadmora/Data";

// Drive c is given with a trailing slash, Z maps the root and stays shut unless rootDrivesNamed
// holds its letter, and letters match in either case.
ClientFileRule Rule(std::string_view rootDrivesNamed)
{
    return ClientFileRule({{'c', kDriveC + "/"}, {'Z', "/"}, {'d', "/srv/media"}}, rootDrivesNamed, kData + "/");
}

struct Case {
    std::string path;
    bool read;
    bool write;
};

void Check(const ClientFileRule& rule, const Case& c)
{
    SCOPED_TRACE(c.path);
    EXPECT_EQ(rule.Allows(c.path, FileReach::ClientRead), c.read);
    EXPECT_EQ(rule.Allows(c.path, FileReach::ClientWrite), c.write);
    EXPECT_TRUE(rule.Allows(c.path, FileReach::Server)) << "the server's own work is not judged";
}

TEST(ClientFileRule, ReachesFilesBeneathTheDrivesOnly)
{
    const ClientFileRule rule = Rule("");
    const Case cases[] = {
        {kDriveC + "/Cadmora/Music/a.mp3", true, true},
        {kDriveC + "/Cadmora/Music/A.FLAC", true, true},
        {"/srv/media/Jingles/j.wav", true, true},                // another mapped drive
        {kDriveC + "/Cadmora/Music/notes.txt", true, false},     // a write needs audio by the real name
        {kDriveC + "/Cadmora/Playlists/0101.plg", true, false},
        {kDriveC + "/Cadmora/Music/list.m3u", true, false},
        {"/etc/shadow", false, false},                           // only the root drive reaches it, and it is shut
        {"/etc/a.mp3", false, false},
        {"/srv/wine/drive_cx/a.mp3", false, false},              // the drive's name as a prefix is not beneath it
        {kDriveC, false, false},                                 // the drive's own folder
        {"/srv/wine/a.mp3", false, false},
        {kDriveC + "/Cadmora/../../a.mp3", false, false},        // not a real path: refused, not judged
        {kDriveC + "/Cadmora/./Music/a.mp3", false, false},
        {kDriveC + "//Cadmora/a.mp3", false, false},
        {"Cadmora/Music/a.mp3", false, false},
        {"", false, false},
    };
    for (const Case& c : cases)
        Check(rule, c);
    EXPECT_TRUE(rule.ReachesDrive('C'));
    EXPECT_TRUE(rule.ReachesDrive('d'));
    EXPECT_FALSE(rule.ReachesDrive('z'));
    EXPECT_FALSE(rule.ReachesDrive('q'));
}

TEST(ClientFileRule, NeverReachesTheServersOwnFiles)
{
    const ClientFileRule rule = Rule("z");
    // In the data folder, the account file, its backup, lock and temporary forms, and any .pem key
    // are refused, while the same names elsewhere are ordinary files. Working suffixes such as
    // .zdjournal, .zdpart and a final .tmp are refused anywhere.
    const Case cases[] = {
        {kData + "/ZODavizi.dat", false, false},
        {kData + "/zodavizi.BAK", false, false},
        {kData + "/ZODavizi.lock", false, false},
        {kData + "/ZODavizi.dat.tmp", false, false},
        {kData + "/cert.pem", false, false},
        {kData + "/KEY.PEM", false, false},
        {kData + "/VRNCadmora.dat", true, false},                       // the scheduler's, not the server's
        {kData + "/Rock.dat.tmp4711", false, false},                    // the library writer's temporary file
        {kDriveC + "/Cadmora/Music/key.pem", true, false},              // a key.pem elsewhere is nobody's secret
        {kDriveC + "/Cadmora/Playlists/0101.plg.zdjournal", false, false},
        {kDriveC + "/Cadmora/Playlists/0101.plg.zdjournal.zdpart", false, false},
        {kDriveC + "/Cadmora/Voice Tracks/vt.mp3.zdpart", false, false},
        {kDriveC + "/Cadmora/Music/a.mp3.tmp", false, false},
        {kDriveC + "/Cadmora/Music/a.tmp.mp3", true, true},
        // Through the opened root drive the data folder is still the server's.
        {kData + "/key.pem", false, false},
    };
    for (const Case& c : cases)
        Check(rule, c);
}

TEST(ClientFileRule, ARootDriveOpensOnlyWhenTheOperatorNamesIt)
{
    // "cz" contains z as well, so both give the same results; "/" itself is the drive's own folder
    // and is refused.
    for (const char* named : {"z", "cz"}) {
        const ClientFileRule rule = Rule(named);
        SCOPED_TRACE(named);
        EXPECT_TRUE(rule.ReachesDrive('Z'));
        Check(rule, {"/etc/shadow", true, false});
        Check(rule, {"/home/x/a.mp3", true, true});
        Check(rule, {"/", false, false});
    }
    const ClientFileRule other = Rule("y");
    EXPECT_FALSE(other.ReachesDrive('z'));
    Check(other, {"/home/x/a.mp3", false, false});
}

TEST(ClientFileRule, ClientNamesGoThroughTheDeepestReachableDrive)
{
    const ClientFileRule shut = Rule("");
    const ClientFileRule open = Rule("z");
    // Here drive c has no trailing slash and drive m lies inside it, so a path under the music
    // folder is named through m, the deeper match, with backslashes and an upper-case letter.
    const ClientFileRule nested({{'c', kDriveC}, {'m', kDriveC + "/Cadmora/Music"}}, "", kData);
    struct NameCase {
        const ClientFileRule* rule;
        std::string path;
        std::optional<std::string> name;
    } const cases[] = {
        {&shut, kDriveC + "/Cadmora/Music/a.mp3", "C:\\Cadmora\\Music\\a.mp3"},
        {&shut, "/srv/media/j.wav", "D:\\j.wav"},
        {&shut, "/etc/a.mp3", std::nullopt},
        {&open, "/etc/a.mp3", "Z:\\etc\\a.mp3"},
        {&open, kDriveC + "/Cadmora/Music/a.mp3", "C:\\Cadmora\\Music\\a.mp3"}, // deeper than "/"
        {&open, kData + "/ZODavizi.dat", std::nullopt},
        {&nested, kDriveC + "/Cadmora/Music/Rock/a.mp3", "M:\\Rock\\a.mp3"},
        {&nested, kDriveC + "/Cadmora/Music/Caf\xC3\xA9.mp3", "\x7FM:\\Caf\xC3\xA9.mp3"},
    };
    // A path no reachable drive covers, or a server file reached even through an open root drive,
    // gets no name.
    for (const NameCase& c : cases)
        EXPECT_EQ(c.rule->ClientName(c.path), c.name) << c.path;
}

} // namespace
} // namespace zd
