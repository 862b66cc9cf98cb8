// Reads of jar:file:// entries from a package of N entries and of 8N: after
// the first read a read should cost the entry, not the package.
#include "kwbench.h"

#include "engine/io/WebRequest.h"

#include <zip.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int READS = 200;

std::string EntryName(int i) { return "assets/res/f" + std::to_string(i) + ".txt"; }

void BM_PackageReads(benchmark::State& state)
{
    const int n = int(state.range(0));
    const fs::path package = fs::temp_directory_path() / ("kwbench-package-" + std::to_string(::getpid()) + "-" +
                                                          std::to_string(n) + ".apk");
    int error = 0;
    zip_t* archive = zip_open(package.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    static const char TEXT[] = "a packed file";
    for (int i = 0; i < n; ++i)
        zip_file_add(archive, EntryName(i).c_str(), zip_source_buffer(archive, TEXT, sizeof TEXT - 1, 0), 0);
    zip_close(archive);

    auto read = [&](int i) {
        auto request = Engine::WebRequest::Get("jar:file://" + package.string() + "!/" + EntryName(i));
        request->Wait();
        return request->Text() == TEXT;
    };
    bool ok = read(0); // the package is opened once, outside the timing
    for (auto _ : state) {
        KwTimed(state, [&] {
            for (int k = 0; k < READS; ++k)
                ok = read(int((k * 7919L) % n)) && ok;
        });
    }
    while (Engine::AsyncOperation::PendingCount() > 0)
        Engine::AsyncOperation::PollAll();
    fs::remove(package);
    if (!ok)
        state.SkipWithError("an entry was not read");
}

} // namespace

KW_SCALE("engine.PackageReads", BM_PackageReads, 2000);
