// kwpack encrypt [--key KEY] IN OUT
// kwpack decrypt [--key KEY] IN OUT
//
// Enciphers or deciphers one file in the form of the script chunks (XXT: the
// plain bytes, zero-filled to whole words, a little-endian length word, all
// enciphered as XXTEA words). Without --key the configured key is used: the
// setting cipher.xxt.key (environment KW_CIPHER_XXT_KEY), "8wz" by default,
// the same key the client deciphers chunks with.
#include "tools/CommandTable.h"

#include "util/Cipher.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct CipherOptions {
    std::optional<std::string> key;
    std::string in;
    std::string out;
};

std::vector<uint8_t> ReadInput(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read '" + path + "'");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error("cannot read '" + path + "'");
    return bytes;
}

void WriteOutput(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write '" + path + "'");
}

void RunCipher(bool encipher, const CipherOptions& options)
{
    const char* verb = encipher ? "encrypt" : "decrypt";
    try {
        std::vector<uint8_t> input = ReadInput(options.in);
        std::vector<uint8_t> key;
        if (options.key)
            key.assign(options.key->begin(), options.key->end());
        else
            key = KWFramework::XXT::getKey();
        // The whole result is made before OUT is touched, so a failed
        // decipher (wrong key, not an enciphered file) leaves OUT as it was.
        std::vector<uint8_t> output =
            encipher ? KWFramework::XXT::Encrypt(input, key) : KWFramework::XXT::Decrypt(input, key);
        WriteOutput(options.out, output);
    } catch (const std::invalid_argument& e) {
        std::cerr << "kwpack " << verb << ": " << options.in << " is not enciphered under this key (" << e.what()
                  << ")\n";
        throw CLI::RuntimeError(1);
    } catch (const std::exception& e) {
        std::cerr << "kwpack " << verb << ": " << e.what() << "\n";
        throw CLI::RuntimeError(1);
    }
}

KWTools::CommandRegistration registration([](CLI::App& app) {
    for (bool encipher : {true, false}) {
        auto options = std::make_shared<CipherOptions>();
        CLI::App* command = app.add_subcommand(
            encipher ? "encrypt" : "decrypt",
            encipher ? "encipher a file as a script chunk (XXTEA with a length word)"
                     : "decipher a file enciphered as a script chunk");
        command->add_option("--key", options->key, "key text (default: the configured chunk key)");
        command->add_option("IN", options->in, "input file")->required();
        command->add_option("OUT", options->out, "output file")->required();
        command->callback([options, encipher] { RunCipher(encipher, *options); });
    }
});

} // namespace
