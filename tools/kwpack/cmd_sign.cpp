// kwpack keygen KEY_FILE
// kwpack sign KEY_FILE FILE...
//
// keygen writes a new Ed25519 private key as PKCS#8 PEM, readable by its
// owner only, and prints the public key; it never replaces an existing file.
// `openssl genpkey -algorithm ed25519 -out KEY_FILE` makes the same kind of
// key. sign writes FILE.sig, the 64-byte detached signature, beside each
// FILE (docs/formats.md, "Signatures"). The private key stays with the team:
// an app carries only the public half (`kwpack app --sign-key`).
#include "tools/CommandTable.h"

#include "tools/kwpack/BuildFolder.h"
#include "util/Signing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void WritePrivateKey(const fs::path& path, const std::string& pem)
{
    // Made here, never opened over an existing file or link: the key is
    // readable by its owner only from its first byte on.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot make '" + path.string() + "': " + std::strerror(errno));
    std::size_t done = 0;
    while (done < pem.size()) {
        const ssize_t n = ::write(fd, pem.data() + done, pem.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string reason = std::strerror(errno);
            ::close(fd);
            std::error_code ec;
            fs::remove(path, ec);
            throw std::runtime_error("cannot write '" + path.string() + "': " + reason);
        }
        done += std::size_t(n);
    }
    if (::close(fd) != 0)
        throw std::runtime_error("cannot write '" + path.string() + "': " + std::strerror(errno));
}

template <typename Fn>
void Guarded(const char* command, Fn fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        std::cerr << "kwpack " << command << ": " << e.what() << "\n";
        throw CLI::RuntimeError(1);
    }
}

KWTools::CommandRegistration keygen([](CLI::App& app) {
    auto file = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand("keygen", "make an Ed25519 signing key (PKCS#8 PEM, owner-only)");
    command->add_option("KEY_FILE", *file, "the private key file to make; it must not exist")->required();
    command->callback([file] {
        Guarded("keygen", [&] {
            const auto key = KWFramework::SigningKey::Generate();
            WritePrivateKey(*file, key.PrivatePem());
            std::cout << "kwpack keygen: private key written to " << *file
                      << " (keep it out of the game project); its public key:\n"
                      << key.PublicPem();
        });
    });
});

KWTools::CommandRegistration sign([](CLI::App& app) {
    auto key = std::make_shared<std::string>();
    auto files = std::make_shared<std::vector<std::string>>();
    CLI::App* command = app.add_subcommand("sign", "write FILE.sig, a detached Ed25519 signature, beside each file");
    command->add_option("KEY_FILE", *key, "the private key: Ed25519, unencrypted PKCS#8 PEM (kwpack keygen)")
        ->required();
    command->add_option("FILE", *files, "the files to sign")->required();
    command->callback([key, files] {
        Guarded("sign", [&] {
            const auto signingKey = KWFramework::SigningKey::LoadPem(*key);
            for (const auto& file : *files) {
                if (!fs::is_regular_file(file))
                    throw std::runtime_error("'" + file + "' is not a file");
            }
            for (const auto& file : *files)
                KWPack::SignFile(file, signingKey);
            std::cout << "kwpack sign: " << files->size() << " signatures written\n";
        });
    });
});

} // namespace
