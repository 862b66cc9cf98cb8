/*
 * Detects edited scripts by comparing each .lua file's time and size with the stamps kept per
 * path; the baseline and the later scans share one directory walk.
 */
#include "app/kwgame/ScriptScan.h"

namespace KWGame {

namespace fs = std::filesystem;

ScriptScan::ScriptScan(fs::path folder) : m_Folder(std::move(folder))
{
    Walk([this](const fs::path& file, const Stamp& now) { m_Seen[file].taken = now; });
}

template <typename Visit>
void ScriptScan::Walk(Visit visit)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(m_Folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& file = it->path();
        std::error_code fileError;
        if (file.extension() != ".lua" || !it->is_regular_file(fileError))
            continue;
        Stamp now{it->last_write_time(fileError), it->file_size(fileError)};
        if (!fileError)
            visit(file, now);
    }
}

std::vector<ScriptScan::Change> ScriptScan::Scan()
{
    std::vector<Change> changes;
    Walk([&](const fs::path& file, const Stamp& now) {
        // A path not met before gets an empty entry, so a new file also needs two scans.
        Seen& seen = m_Seen[file];
        if (seen.taken == now) {
            seen.pending.reset();
        } else if (seen.pending == now) {
            seen.taken = now;
            seen.pending.reset();
            changes.push_back({file, now.size});
        } else {
            // Taken at 900 bytes, then seen at 0 and at 950: pending becomes 0, then 950, and the
            // next scan reports 950.
            seen.pending = now;
        }
    });
    return changes;
}

} // namespace KWGame
