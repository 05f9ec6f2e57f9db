// Sound notes of displayed records: looked up once per record while the
// display keeps its size, and played by an outside player.
//
// The toolkit's own playback needs /dev/dsp, which PipeWire and PulseAudio
// desktops lack, so notes go to pw-play or aplay: found by absolute path
// on PATH, started with an argument vector (no shell), never waited for.
// A file that does not start as a RIFF WAVE file is not handed over.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pmainw.h"
#include "prename.h"

extern char** environ;

bool wavHeaderOK(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    unsigned char head[12];
    const bool read = std::fread(head, 1, sizeof head, f) == sizeof head;
    std::fclose(f);
    return read && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}

// The player's absolute path: the first of the names found executable in
// an absolute folder of PATH; empty when none is.
std::string findSoundPlayer()
{
    static const char* const kPlayers[] = {"pw-play", "aplay"};
    const char* env = std::getenv("PATH");
    const std::string search = env ? env : "";
    for (const char* player : kPlayers) {
        size_t start = 0;
        while (start <= search.size()) {
            size_t end = search.find(':', start);
            if (end == std::string::npos)
                end = search.size();
            const std::string dir = search.substr(start, end - start);
            start = end + 1;
            if (dir.empty() || dir[0] != '/')
                continue;
            const std::string path = dir + "/" + player;
            struct stat st;
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0)
                return path;
        }
    }
    return "";
}

// Players started earlier that have finished are reaped here.
static std::vector<pid_t>& Players()
{
    static std::vector<pid_t> pids;
    return pids;
}

static void ReapPlayers()
{
    std::vector<pid_t>& pids = Players();
    for (size_t k = pids.size(); k-- > 0;)
        if (waitpid(pids[k], nullptr, WNOHANG) != 0)
            pids.erase(pids.begin() + (long)k);
}

bool playSoundNote(const std::string& path)
{
    ReapPlayers();
    if (!wavHeaderOK(path))
        return false;
    const std::string player = findSoundPlayer();
    if (player.empty())
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char> program(player.begin(), player.end());
    program.push_back('\0');
    std::vector<char> file(path.begin(), path.end());
    file.push_back('\0');
    char endOfOptions[] = "--";
    char* argv[] = {program.data(), endOfOptions, file.data(), nullptr};
    pid_t pid = 0;
    const int error = posix_spawn(&pid, player.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;
    Players().push_back(pid);
    return true;
}

// ------------------------------------------------------------ the controller

// The bit maps describe the display only while their length matches it.
static bool SoundMapsValid(const ABitMap& map, int shown)
{
    return map.Length() == (uint32_t)shown;
}

bool PMainWindow::SoundCheck(int i)
{
    const int n = _context.Display().GetSize();
    if (i < 0 || i >= n)
        return false;
    if (!SoundMapsValid(_hasSound, n)) {
        _hasSound.NewBitMap((uint32_t)n, false);
        _soundChecked.NewBitMap((uint32_t)n, false);
    } else if (_soundChecked.Check((uint32_t)i)) {
        return _hasSound.Check((uint32_t)i);
    }
    const bool has = relatedSoundPath(_context.Display()[i], nullptr);
    _hasSound.Set((uint32_t)i, has);
    _soundChecked.Set((uint32_t)i);
    return has;
}

bool PMainWindow::has_sound(unsigned long i) const
{
    return SoundMapsValid(_hasSound, _context.Display().GetSize()) && i < _hasSound.Length() &&
           _hasSound.Check((uint32_t)i);
}

bool PMainWindow::checked_sound(unsigned long i) const
{
    return SoundMapsValid(_soundChecked, _context.Display().GetSize()) &&
           i < _soundChecked.Length() && _soundChecked.Check((uint32_t)i);
}

bool PMainWindow::PlaySoundFile(int i)
{
    if (i < 0 || !has_sound((unsigned long)i))
        return false;
    std::string path;
    if (!relatedSoundPath(_context.Display()[i], &path))
        return false;
    return playSoundNote(path);
}
