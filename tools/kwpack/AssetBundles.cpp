/*
 * Packs a tree of asset folders into one bundle file per folder and a manifest bundle that lists
 * them with their dependencies. BuildAssetBundles works in passes: it finds the folders, reads
 * what they declare, and has ReadBundle check each folder's files and collect them in a writer.
 * The packed bytes are then read back to learn what each bundle holds, and the references in
 * templates are checked against that, adding dependencies as they are found. Writers and results
 * stay in memory until the checks have passed, so a fault in the input throws before any bundle is
 * written.
 */
#include "tools/kwpack/AssetBundles.h"
#include "tools/kwpack/ModelImport.h"
#include "tools/kwpack/ShaderCheck.h"

#include "engine/anim/AnimationClip.h"
#include "engine/audio/AudioClip.h"
#include "engine/render/Font.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/Shader.h"

#include "engine/assets/AssetBundle.h"
#include "engine/assets/Template.h"
#include "engine/core/Json.h"
#include "engine/assets/Texture.h"
#include "framework/lua/bind/Bindings.h"
#include "luart/EngineBindings.h"
#include "luart/LuaState.h"
#include "framework/boot/AppConst.h"
#include "framework/boot/GameManager.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

namespace KWPack {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Being noreturn lets functions and lambdas that return a value end on a call to it, as the catch
// in ReadJson and the choose lambda in ReadTextureSettings do.
[[noreturn]] void Fail(const fs::path& file, const std::string& what)
{
    throw std::runtime_error(file.generic_string() + ": " + what);
}

std::vector<std::uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail(path, "cannot be read");
    // The extra parentheses keep this from being parsed as a function declaration. An empty file
    // gives an empty vector and is no error here.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file is the normal way out of the read; bad() is set only by a real
    // read error, which would otherwise pass as a short file.
    if (in.bad())
        Fail(path, "cannot be read");
    return bytes;
}

// The packer's settings files (sprites, texture settings, bundle.json),
// within the limits of a small file.
json ReadJson(const fs::path& path)
{
    const auto bytes = ReadFile(path);
    try {
        return Engine::ParseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), Engine::SMALL_JSON);
    } catch (const Engine::JsonError& e) {
        Fail(path, e.what());
    }
}

std::string Lower(std::string s)
{
    // The cast matters for bytes above 127, as in UTF-8 names: where char is signed they are
    // negative, and std::tolower is undefined for such values.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The kinds of asset file, by their endings; the longer endings first, so
// that "x.template.json" is a template and not a text.
enum class FileKind { Template, Scene, Sprites, TextureSettings, Texture, Shader, Material, Font, Model, Audio, Text, Config, Unknown };

struct Suffix {
    const char* text;
    FileKind kind;
};
constexpr Suffix SUFFIXES[] = {
    {".template.json", FileKind::Template}, {".scene.json", FileKind::Scene}, {".sprites.json", FileKind::Sprites},
    {".texture.json", FileKind::TextureSettings},
    {".shader.json", FileKind::Shader},     {".material.json", FileKind::Material},
    {".ttf", FileKind::Font},               {".otf", FileKind::Font},         {".ttc", FileKind::Font},
    {".gltf", FileKind::Model},             {".glb", FileKind::Model},
    {".png", FileKind::Texture},            {".jpg", FileKind::Texture},      {".jpeg", FileKind::Texture},
    {".txt", FileKind::Text},               {".json", FileKind::Text},        {".bytes", FileKind::Text},
    {".wav", FileKind::Audio},              {".ogg", FileKind::Audio},        {".opus", FileKind::Audio},
};

// Sets assetName only when an ending matches; for bundle.json and unknown files it stays as the
// caller had it. "hero.texture.json" gives TextureSettings and "hero", which ties the settings to
// the texture of that name.
FileKind KindOf(const std::string& fileName, std::string& assetName)
{
    if (fileName == "bundle.json")
        return FileKind::Config;
    for (const auto& s : SUFFIXES) {
        const std::string_view suffix(s.text);
        // The name must be longer than the ending, so an asset name found here is never empty. The
        // match is exact in letter case: "a.PNG" is not a texture.
        if (fileName.size() > suffix.size() && fileName.ends_with(suffix)) {
            assetName = fileName.substr(0, fileName.size() - suffix.size());
            return s.kind;
        }
    }
    return FileKind::Unknown;
}

float Number(const json& j, const fs::path& file, const std::string& where)
{
    if (!j.is_number())
        Fail(file, where + ": expected a number");
    return j.get<float>();
}

// NAME.sprites.json: [{"name": "...", "x": 0, "y": 0, "width": 16, "height": 16, "pivot": [0.5, 0.5]}, ...]
void AddSprites(Engine::AssetBundleWriter& writer, const std::string& texture, const Engine::Texture& image,
                const fs::path& file)
{
    const json doc = ReadJson(file);
    if (!doc.is_array())
        Fail(file, "expected an array of sprites");
    for (std::size_t i = 0; i < doc.size(); ++i) {
        const json& s = doc[i];
        const std::string at = "sprite " + std::to_string(i);
        if (!s.is_object())
            Fail(file, at + ": expected an object");
        std::optional<std::string> name;
        // Optionals tell a key that was left out from one given as 0: "x": 0 is accepted, a
        // missing "x" is refused below.
        std::optional<float> x, y, width, height;
        Engine::Vector2 pivot(0.5f, 0.5f);
        for (const auto& [key, value] : s.items()) {
            if (key == "name") {
                if (!value.is_string() || value.get<std::string>().empty())
                    Fail(file, at + ": \"name\" must be a text that is not empty");
                name = value.get<std::string>();
            } else if (key == "x") {
                x = Number(value, file, at + ": x");
            } else if (key == "y") {
                y = Number(value, file, at + ": y");
            } else if (key == "width") {
                width = Number(value, file, at + ": width");
            } else if (key == "height") {
                height = Number(value, file, at + ": height");
            } else if (key == "pivot") {
                if (!value.is_array() || value.size() != 2)
                    Fail(file, at + ": \"pivot\" must be [x, y]");
                pivot = {Number(value[0], file, at + ": pivot"), Number(value[1], file, at + ": pivot")};
            } else {
                // Unknown keys are refused, so a misspelt "pivot" stops the packing and does not
                // quietly leave the default centre.
                Fail(file, at + ": unknown key '" + key + "'");
            }
        }
        if (!name || !x || !y || !width || !height)
            Fail(file, at + ": needs \"name\", \"x\", \"y\", \"width\" and \"height\"");
        const Engine::Rect rect{*x, *y, *width, *height};
        // The far edges may touch the border: in a texture 64 wide, x 48 with width 16 ends at 64
        // and passes, x 49 ends at 65 and fails.
        if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 || rect.xMax() > float(image.Width()) ||
            rect.yMax() > float(image.Height()))
            Fail(file, at + " '" + *name + "': the rectangle must lie inside the " + std::to_string(image.Width()) +
                           "x" + std::to_string(image.Height()) + " texture and not be empty");
        writer.AddSprite(texture, *name, rect, pivot);
    }
}

// NAME.texture.json: {"wrapMode": "clamp", "filterMode": "bilinear", "mipmaps": false, "readable": false}.
// Without it, or for a key it leaves out: a texture with sprites clamps (so
// bilinear filtering does not bleed the opposite edge into a sprite's),
// any other repeats; bilinear; no mipmaps; not readable by scripts.
Engine::TextureSettings ReadTextureSettings(const fs::path* file, bool hasSprites)
{
    Engine::TextureSettings t;
    t.wrapMode = hasSprites ? Engine::WrapMode::Clamp : Engine::WrapMode::Repeat;
    t.filterMode = Engine::FilterMode::Bilinear;
    t.mipmaps = false;
    t.readable = false;
    if (!file)
        return t;
    const json doc = ReadJson(*file);
    if (!doc.is_object())
        Fail(*file, "expected an object of texture settings");
    // The position of the name in the list becomes the enum's value, so each list has to keep the
    // order of its enum: "clamp" is at index 1 and is cast to WrapMode(1). A value that is no
    // string skips the search and gets the same message as an unknown name.
    auto choose = [&](const std::string& key, const json& value, std::initializer_list<const char*> names) {
        if (value.is_string())
            for (std::size_t i = 0; i < names.size(); ++i)
                if (value.get<std::string>() == names.begin()[i])
                    return std::uint8_t(i);
        std::string all;
        for (const char* n : names)
            all += std::string(all.empty() ? "" : ", ") + "\"" + n + "\"";
        Fail(*file, "\"" + key + "\" must be one of " + all);
    };
    auto flag = [&](const std::string& key, const json& value) {
        if (!value.is_boolean())
            Fail(*file, "\"" + key + "\" must be true or false");
        return value.get<bool>();
    };
    for (const auto& [key, value] : doc.items()) {
        if (key == "wrapMode")
            t.wrapMode = Engine::WrapMode(choose(key, value, {"repeat", "clamp", "mirror"}));
        else if (key == "filterMode")
            t.filterMode = Engine::FilterMode(choose(key, value, {"point", "bilinear", "trilinear"}));
        else if (key == "mipmaps")
            t.mipmaps = flag(key, value);
        else if (key == "readable")
            t.readable = flag(key, value);
        else
            Fail(*file, "unknown key '" + key + "' (wrapMode, filterMode, mipmaps, readable)");
    }
    return t;
}

// The mipmap chain below the image down to 1x1, each level a 2x2 average
// of the one above (an odd last row or column joins its neighbour), taken
// with colours weighted by their alpha so clear texels do not darken the
// edges; as PNG images, level 1 first.
std::vector<std::vector<std::uint8_t>> MipLevels(const Engine::Texture& image)
{
    std::vector<std::vector<std::uint8_t>> out;
    int w = image.Width(), h = image.Height();
    std::vector<Engine::Color32> above = image.Pixels();
    // Runs until both sides are 1 or the format's limit of levels is reached. A 5x3 image gives
    // 2x1 and then 1x1; an image that is 1x1 already gives no levels.
    while ((w > 1 || h > 1) && out.size() < Engine::AssetBundleWriter::MAX_MIP_LEVELS) {
        const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
        std::vector<Engine::Color32> level(std::size_t(nw) * std::size_t(nh));
        for (int y = 0; y < nh; ++y)
            for (int x = 0; x < nw; ++x) {
                // The range of source columns for this texel, with x1 excluded. With w = 5 and nw
                // = 2, texel 0 covers columns 0 and 1 and texel 1 covers 2, 3 and 4, so the odd
                // last column is not lost. A side that is already 1 keeps the range 0 to 1.
                const int x0 = x * w / nw, x1 = std::max(x0 + 1, (x + 1) * w / nw);
                const int y0 = y * h / nh, y1 = std::max(y0 + 1, (y + 1) * h / nh);
                // A block is at most 3x3 texels, so a sum reaches no more than 9 * 255 * 255 =
                // 585225 and fits 32 bits.
                std::uint32_t r = 0, g = 0, b = 0, a = 0, n = 0;
                for (int sy = y0; sy < y1; ++sy)
                    for (int sx = x0; sx < x1; ++sx) {
                        const Engine::Color32 c = above[std::size_t(sy) * std::size_t(w) + std::size_t(sx)];
                        r += std::uint32_t(c.r) * c.a;
                        g += std::uint32_t(c.g) * c.a;
                        b += std::uint32_t(c.b) * c.a;
                        a += c.a;
                        ++n;
                    }
                // Dividing by the sum of alphas undoes the weighting, and adding half the divisor
                // rounds to the nearest value. One opaque red and one clear black texel give
                // (65025 + 127) / 255 = 255, so red stays full. A block that is wholly clear has a
                // = 0 and becomes black, without a division by zero.
                auto channel = [&](std::uint32_t weighted) { return a ? std::uint8_t((weighted + a / 2) / a) : 0; };
                // Alpha is a plain average over all n texels, clear ones included: 255 and 0 give
                // (255 + 1) / 2 = 128.
                level[std::size_t(y) * std::size_t(nw) + std::size_t(x)] =
                    Engine::Color32(channel(r), channel(g), channel(b), std::uint8_t((a + n / 2) / n));
            }
        // The level is passed without a move because it is still needed: it becomes the source of
        // the next one below.
        Engine::Texture encoded("level", nw, nh, level);
        out.push_back(encoded.EncodeToPNG());
        above = std::move(level);
        w = nw;
        h = nh;
    }
    return out;
}

// A folder that will become one bundle. The name is its path below the bundles folder, with
// forward slashes.
struct BundleSource {
    std::string name;
    fs::path folder;
    std::vector<std::string> dependencies; // bundle names, as bundle.json gives them
};

// The file name a bundle is stored under. Lookups go through this form, so two spellings of a name
// that give the same stored name mean the same bundle.
std::string StoredName(const std::string& bundleName)
{
    return KWFramework::AppConst::GetABName(bundleName) + KWFramework::AppConst::ResExtName;
}

// The text of a template or scene, kept for the reference check after all bundles are read, as the
// bytes themselves are handed to the writer. For a model the text is the generated template and
// the path is the model file, which messages then name.
struct TemplateSource {
    fs::path path;
    std::string text;
};

// The assets of one bundle folder, in the order of their file names.
Engine::AssetBundleWriter ReadBundle(const BundleSource& source, std::size_t& assetCount,
                                     std::vector<TemplateSource>& templates)
{
    // A directory iterator gives files in no fixed order; the sorted map makes the order of the
    // assets, and of the first fault reported, the same everywhere. Subfolders are left out, being
    // bundles of their own.
    std::map<std::string, fs::path> files;
    for (const auto& entry : fs::directory_iterator(source.folder)) {
        const std::string fileName = entry.path().filename().string();
        if (entry.is_regular_file() && !fileName.starts_with("."))
            files.emplace(fileName, entry.path());
    }

    Engine::AssetBundleWriter writer;
    std::map<std::string, fs::path> byName; // lower-cased asset name -> file: the client matches either case
    std::map<std::string, fs::path> spriteFiles;
    std::map<std::string, fs::path> settingsFiles;
    std::map<std::string, std::shared_ptr<Engine::Texture>> textures;
    std::set<std::string> fileTextures; // textures of image files (a model's own are left as they are)
    std::map<std::string, std::shared_ptr<Engine::Shader>> shaders; // by asset name and by the shader's own name
    std::map<std::string, fs::path> materialFiles;
    std::map<std::string, std::pair<fs::path, std::string>> generatedMaterials; // of imported models
    std::set<fs::path> modelFiles; // what the models read beside them
    std::vector<fs::path> buffers; // .bin files, which a model must read
    // Each asset goes through here before it is added, those made from a model included, so names
    // are unique in the bundle regardless of ending and letter case: "Hero.png" and "hero.txt"
    // clash. The map keeps the first file, which the message names. Sprite and settings files make
    // no claim, since they share their texture's name on purpose.
    const auto claim = [&](const std::string& asset, const fs::path& file) {
        if (asset.empty())
            Fail(file, "the asset has no name");
        auto [it, fresh] = byName.emplace(Lower(asset), file);
        if (!fresh)
            Fail(file, "gives the asset name '" + asset + "', as " + it->second.filename().string() + " does");
    };
    // The readers' own faults name the file; anything else a reader throws
    // (a size it cannot allocate) is named here.
    const fs::path* reading = nullptr;
    try {
    for (const auto& [fileName, path] : files) {
        reading = &path;
        std::string asset;
        const FileKind kind = KindOf(fileName, asset);
        switch (kind) {
        case FileKind::Config: break;
        case FileKind::Template:
        case FileKind::Scene: {
            claim(asset, path);
            auto bytes = ReadFile(path);
            // The text is copied out before the bytes are moved into the writer below.
            templates.push_back({path, std::string(bytes.begin(), bytes.end())});
            writer.AddAsset(asset, kind == FileKind::Scene ? Engine::AssetKind::Scene : Engine::AssetKind::Template,
                            std::move(bytes));
            break;
        }
        case FileKind::Texture: {
            claim(asset, path);
            auto bytes = ReadFile(path);
            std::string error;
            // Decoding checks the image and gives the pixels for the sprite bounds and the
            // mipmaps; the bundle itself stores the file's own bytes.
            auto image = Engine::Texture::Decode(asset, bytes, &error);
            if (!image)
                Fail(path, error);
            textures[asset] = std::move(image);
            fileTextures.insert(asset);
            writer.AddAsset(asset, Engine::AssetKind::Texture, std::move(bytes));
            break;
        }
        // Sprite and settings files are only noted here and are matched with their textures after
        // the loop, when the textures are known.
        case FileKind::Sprites: spriteFiles.emplace(asset, path); break;
        case FileKind::TextureSettings: settingsFiles.emplace(asset, path); break;
        case FileKind::Shader: {
            claim(asset, path);
            auto bytes = ReadFile(path);
            std::string error;
            auto shader = Engine::Shader::Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                                asset, &error);
            if (!shader)
                Fail(path, error);
            // Parsing alone does not show that the shader's programs compile, so that is checked
            // before the shader is packed.
            CheckShaderCompiles(*shader, path);
            shaders[asset] = shader;
            // Materials may name a shader by its asset name or by the name it gives itself, so
            // both lead to it.
            shaders[shader->Name()] = shader;
            writer.AddAsset(asset, Engine::AssetKind::Shader, std::move(bytes));
            break;
        }
        case FileKind::Material:
            claim(asset, path);
            // The name is claimed now, so a clash is found in file order, but parsing waits until
            // the shaders and textures have been read.
            materialFiles.emplace(asset, path);
            break;
        case FileKind::Font: {
            claim(asset, path);
            auto bytes = ReadFile(path);
            std::string error;
            // The loaded font is dropped at once; loading it only proves that the file is usable.
            if (!Engine::Font::Load(bytes, asset, &error))
                Fail(path, error);
            writer.AddAsset(asset, Engine::AssetKind::Font, std::move(bytes));
            break;
        }
        case FileKind::Model: {
            // The model's template, meshes, materials, textures and clips.
            claim(asset, path);
            // One model file gives many assets, and all of them claim their names against this
            // same path.
            ImportedModel model = ImportModel(path, asset);
            for (const auto& warning : model.warnings)
                std::fprintf(stderr, "kwpack: warning: %s\n", warning.c_str());
            // Remembered so that a .bin file in the folder can be told from a stray one after the
            // loop.
            for (const auto& read : model.files)
                modelFiles.insert(read);
            for (auto& image : model.images) {
                claim(image.name, path);
                std::string error;
                auto decoded = Engine::Texture::Decode(image.name, image.bytes, &error);
                if (!decoded)
                    Fail(path, "image " + image.name + ": " + error);
                writer.AddAsset(image.name, Engine::AssetKind::Texture, std::move(image.bytes));
                writer.SetTextureSettings(image.name, image.settings);
                // The levels are made while decoded still holds the image; two lines on it is
                // moved into the map.
                if (image.settings.mipmaps)
                    writer.SetTextureLevels(image.name, MipLevels(*decoded));
                textures[image.name] = std::move(decoded);
            }
            for (auto& m : model.materials) {
                claim(m.name, path);
                generatedMaterials.emplace(m.name, std::make_pair(path, m.json));
            }
            for (const auto& m : model.meshes) {
                claim(m.name, path);
                writer.AddAsset(m.name, Engine::AssetKind::Mesh, m.mesh->Serialize());
            }
            for (const auto& clip : model.clips) {
                claim(clip->Name(), path);
                writer.AddAsset(clip->Name(), Engine::AssetKind::Animation, clip->Serialize());
            }
            templates.push_back({path, model.templateJson});
            writer.AddAsset(asset, Engine::AssetKind::Template,
                            std::vector<std::uint8_t>(model.templateJson.begin(), model.templateJson.end()));
            break;
        }
        case FileKind::Audio: {
            // Decoded to its end here, so the client never meets a clip that
            // stops short or cannot play.
            claim(asset, path);
            auto bytes = ReadFile(path);
            std::string error;
            if (!Engine::AudioClip::Check(bytes, &error))
                Fail(path, error);
            writer.AddAsset(asset, Engine::AssetKind::Audio, std::move(bytes));
            break;
        }
        case FileKind::Text:
            claim(asset, path);
            writer.AddAsset(asset, Engine::AssetKind::Text, ReadFile(path));
            break;
        case FileKind::Unknown:
            // A model's buffers lie beside it; the model reads them.
            if (fs::path(fileName).extension() == ".bin") {
                // The model may come later in the order, as with "a.bin" and "z.gltf", so the
                // check waits until every model has been read.
                buffers.push_back(path);
                break;
            }
            Fail(path, "not an asset file (templates .template.json, scenes .scene.json, textures .png/.jpg with "
                       ".sprites.json, shaders .shader.json, materials .material.json, fonts .ttf/.otf/.ttc, "
                       "models .gltf/.glb, sounds .wav/.ogg/.opus, text .txt/.json/.bytes, and bundle.json)");
        }
    }
    for (const auto& buffer : buffers)
        if (!modelFiles.count(fs::weakly_canonical(buffer)))
            Fail(buffer, "not an asset file, and no model of the folder reads it as its buffer");
    } catch (const std::runtime_error&) {
        // A runtime_error is passed on unchanged, since Fail has already put the file in front.
        // Others, such as std::bad_alloc or std::length_error, do not derive from it and get the
        // file's name in the next handler.
        throw;
    } catch (const std::exception& e) {
        Fail(*reading, std::string("cannot be packed: ") + e.what());
    }
    // Materials last: they name the shaders and textures of this bundle.
    const Engine::Material::Finder find = [&](std::string_view name, bool shader) -> std::shared_ptr<Engine::Object> {
        if (shader) {
            auto it = shaders.find(std::string(name));
            return it == shaders.end() ? nullptr : it->second;
        }
        auto it = textures.find(std::string(name));
        return it == textures.end() ? nullptr : it->second;
    };
    auto addMaterial = [&](const std::string& asset, const fs::path& path, const std::string& text) {
        std::string error;
        // The parsed material is dropped: this only checks the text, which is then stored as it
        // was written.
        if (!Engine::Material::Parse(text, asset, find, &error))
            Fail(path, (asset.empty() ? "" : "material " + asset + ": ") + error);
        writer.AddAsset(asset, Engine::AssetKind::Material, std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    for (const auto& [asset, path] : materialFiles) {
        const auto bytes = ReadFile(path);
        addMaterial(asset, path, std::string(bytes.begin(), bytes.end()));
    }
    for (const auto& [asset, generated] : generatedMaterials)
        addMaterial(asset, generated.first, generated.second);
    for (const auto& [texture, path] : spriteFiles) {
        // Any texture of the bundle may have sprites, a model's image included, whereas settings
        // files below are accepted only for image files, since a model's images already have
        // theirs.
        auto it = textures.find(texture);
        if (it == textures.end())
            Fail(path, "no texture " + texture + ".png or " + texture + ".jpg beside it");
        AddSprites(writer, texture, *it->second, path);
    }
    for (const auto& [texture, path] : settingsFiles)
        if (!fileTextures.count(texture))
            Fail(path, "no texture " + texture + ".png or " + texture + ".jpg beside it");
    for (const auto& texture : fileTextures) {
        auto it = settingsFiles.find(texture);
        // Every image file gets settings, with or without a file of its own. The pointer is null
        // when there is none, and the flag then makes a texture with sprites clamp.
        const Engine::TextureSettings settings =
            ReadTextureSettings(it == settingsFiles.end() ? nullptr : &it->second, spriteFiles.count(texture) != 0);
        writer.SetTextureSettings(texture, settings);
        if (settings.mipmaps)
            writer.SetTextureLevels(texture, MipLevels(*textures.at(texture)));
    }
    assetCount = writer.AssetCount();
    return writer;
}

std::vector<std::string> ReadDependencies(const fs::path& file)
{
    const json doc = ReadJson(file);
    if (!doc.is_object())
        Fail(file, "expected {\"dependencies\": [...]}");
    std::vector<std::string> dependencies;
    // An empty object is valid and gives no dependencies. Repeated names are kept here and dropped
    // in BuildAssetBundles.
    for (const auto& [key, value] : doc.items()) {
        if (key != "dependencies")
            Fail(file, "unknown key '" + key + "'");
        if (!value.is_array())
            Fail(file, "\"dependencies\" must be an array of bundle names");
        for (const auto& d : value) {
            if (!d.is_string() || d.get<std::string>().empty())
                Fail(file, "\"dependencies\" must be an array of bundle names");
            dependencies.push_back(d.get<std::string>());
        }
    }
    return dependencies;
}

// Templates are read as the client reads them, so every component type the
// client knows must be known here: the script bindings make them known.
void KnowEveryComponentType()
{
    // A static initialiser runs once, on the first call. The Lua state lives only while it runs:
    // what is wanted is the registration that binding leaves behind, not the state.
    static const bool known = [] {
        LuaRT::State state;
        LuaRT::BindEngine(state);
        KWFramework::bind::BindFramework(state);
        return true;
    }();
    (void)known;
}

// What a packed bundle holds, for checking the references into it.
struct PackedContent {
    std::map<std::string, Engine::AssetKind> kinds;           // lower-cased asset name -> kind
    std::map<std::string, std::set<std::string>> sprites;     // lower-cased texture name -> sprite names
};

PackedContent ContentOf(const std::vector<std::uint8_t>& bytes)
{
    PackedContent content;
    // The content is read back from the packed bytes and not from the writer, so the references
    // are checked against what a reader of the bundle will find.
    auto bundle = Engine::AssetBundle::LoadFromMemory(bytes);
    for (const auto& e : bundle->Entries())
        content.kinds.emplace(Lower(e.name), e.kind);
    for (const auto& s : bundle->Sprites())
        content.sprites[Lower(bundle->Entries()[s.texture].name)].insert(s.name);
    return content;
}

Engine::AssetKind StoredKind(Engine::AssetRefKind kind)
{
    // A sprite is not an asset of its own but part of a texture, so both kinds map to Texture.
    // With no default case, compilers that warn about unhandled enumerators will point here when a
    // new kind is added.
    switch (kind) {
    case Engine::AssetRefKind::Sprite:
    case Engine::AssetRefKind::Texture: return Engine::AssetKind::Texture;
    case Engine::AssetRefKind::Material: return Engine::AssetKind::Material;
    case Engine::AssetRefKind::Font: return Engine::AssetKind::Font;
    case Engine::AssetRefKind::Mesh: return Engine::AssetKind::Mesh;
    case Engine::AssetRefKind::Text: return Engine::AssetKind::Text;
    case Engine::AssetRefKind::Template: return Engine::AssetKind::Template;
    case Engine::AssetRefKind::AudioClip: return Engine::AssetKind::Audio;
    case Engine::AssetRefKind::AnimationClip: return Engine::AssetKind::Animation;
    }
    return Engine::AssetKind::Text;
}

// Why the reference does not name an asset of its kind in content, or "".
std::string CheckReference(const Engine::AssetReference& r, const std::string& bundle, const PackedContent& content)
{
    // The checks go from the asset to its kind to its sprite, and the first that fails gives the
    // message.
    auto it = content.kinds.find(Lower(r.asset));
    if (it == content.kinds.end())
        return "bundle '" + bundle + "' has no asset '" + r.asset + "'";
    if (it->second != StoredKind(r.kind))
        return "'" + r.asset + "' of bundle '" + bundle + "' is a " + Engine::AssetKindName(it->second) + ", not a " +
               Engine::AssetRefKindName(r.kind);
    if (r.kind == Engine::AssetRefKind::Sprite) {
        auto sheet = content.sprites.find(Lower(r.asset));
        if (sheet == content.sprites.end())
            return "texture '" + r.asset + "' of bundle '" + bundle + "' has no sprites (no " + r.asset +
                   ".sprites.json)";
        // A reference without a sprite name is accepted as long as the texture has any sprites; a
        // name that is given must match exactly.
        if (!r.sprite.empty() && !sheet->second.count(r.sprite))
            return "texture '" + r.asset + "' of bundle '" + bundle + "' has no sprite '" + r.sprite + "'";
    }
    return {};
}

// The chain of bundles from "from" to "to" along dependencies, empty if none.
std::vector<std::string> DependencyPath(const std::map<std::string, std::vector<std::string>>& graph,
                                        const std::string& from, const std::string& to)
{
    // Serves both as the set of bundles seen and as the way back. The empty name marks the start,
    // which works because no bundle has an empty name.
    std::map<std::string, std::string> cameFrom{{from, ""}};
    std::vector<std::string> todo{from};
    while (!todo.empty()) {
        const std::string at = todo.back();
        todo.pop_back();
        if (at == to) {
            std::vector<std::string> path;
            // Walks back from the end to the start, putting each name in front. With a -> b and b
            // -> c, the way from a to c comes out as a, b, c.
            for (std::string p = to; !p.empty(); p = cameFrom[p])
                path.insert(path.begin(), p);
            return path;
        }
        auto it = graph.find(at);
        if (it == graph.end())
            continue;
        for (const auto& next : it->second)
            if (cameFrom.emplace(next, at).second)
                todo.push_back(next);
    }
    return {};
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    // The output folder need not exist beforehand; it is made with the first file written into it.
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        Fail(path, "cannot be written");
}

} // namespace

PackedBundles BuildAssetBundles(const fs::path& bundlesDir, const fs::path& outDir)
{
    if (!fs::is_directory(bundlesDir))
        throw std::runtime_error("'" + bundlesDir.string() + "' is not a folder");

    // A folder is a bundle when it holds files of its own; folders that only
    // hold other folders just give them their names.
    std::map<std::string, BundleSource> sources;
    for (auto it = fs::recursive_directory_iterator(bundlesDir); it != fs::recursive_directory_iterator(); ++it) {
        const std::string fileName = it->path().filename().string();
        if (fileName.starts_with(".")) {
            // Without this the walk would go down into a hidden folder, and the files in it
            // without a leading dot would make it a bundle.
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file())
            continue;
        const fs::path folder = it->path().parent_path();
        // A file at ui/icons/a.png below the bundles folder gives the bundle "ui/icons"; one lying
        // directly in that folder gives ".", which is refused.
        const std::string name = fs::relative(folder, bundlesDir).generic_string();
        if (name == ".")
            Fail(it->path(), "lies directly in the bundles folder; every bundle is a folder of its own");
        // Each file of a folder comes through here, but only the first makes the entry; later ones
        // leave it unchanged.
        sources.try_emplace(name, BundleSource{name, folder, {}});
    }
    for (auto& [name, source] : sources)
        if (fs::is_regular_file(source.folder / "bundle.json"))
            source.dependencies = ReadDependencies(source.folder / "bundle.json");

    std::map<std::string, std::string> byStoredName;
    for (const auto& [name, source] : sources) {
        auto [it, fresh] = byStoredName.emplace(StoredName(name), name);
        if (!fresh)
            throw std::runtime_error("bundles '" + it->second + "' and '" + name +
                                     "' differ only in letter case: they would be stored under one name");
    }
    // Returns a pointer into sources, which no longer changes from here on. The pointers stay good
    // and can be compared to tell whether two names mean the same bundle.
    const auto findBundle = [&](const std::string& dependency) -> const BundleSource* {
        auto it = byStoredName.find(StoredName(dependency));
        return it == byStoredName.end() ? nullptr : &sources.at(it->second);
    };

    PackedBundles result;
    result.manifestFile = KWFramework::GameManager::MANIFEST_BUNDLE;
    std::vector<std::pair<fs::path, std::vector<std::uint8_t>>> outputs;
    std::vector<Engine::AssetBundleManifest::Bundle> manifest;
    // One bundle between reading and writing. The writer is kept open because references found in
    // templates may still add dependencies to it.
    struct Read {
        const BundleSource* source;
        PackedBundle packed;
        Engine::AssetBundleWriter writer;
        std::vector<TemplateSource> templates;
        PackedContent content;
    };
    std::vector<Read> reads;
    // The graph holds folder names, while packed.dependencies holds stored names. The two are
    // extended together, so the search for cycles sees each dependency that is added.
    std::map<std::string, std::vector<std::string>> graph; // bundle folder -> the folders it depends on
    for (const auto& [name, source] : sources) {
        Read read{&source, PackedBundle{name, StoredName(name), {}, 0}, {}, {}, {}};
        for (const auto& d : source.dependencies) {
            const BundleSource* target = findBundle(d);
            if (!target)
                Fail(source.folder / "bundle.json", "depends on '" + d + "', which is not a bundle folder");
            if (target == &source)
                Fail(source.folder / "bundle.json", "a bundle cannot depend on itself");
            const std::string stored = StoredName(target->name);
            // Checked by stored name, so a dependency that is listed twice, even in two spellings,
            // counts once.
            if (std::find(read.packed.dependencies.begin(), read.packed.dependencies.end(), stored) ==
                read.packed.dependencies.end()) {
                read.packed.dependencies.push_back(stored);
                graph[name].push_back(target->name);
            }
        }
        read.writer = ReadBundle(source, read.packed.assets, read.templates);
        // This packing serves only to learn the content; the bytes that go to disk are made later,
        // when the dependencies are complete.
        read.content = ContentOf(read.writer.Write());
        reads.push_back(std::move(read));
    }
    // Every asset a template names must be in its own bundle or in one it
    // depends on; a bundle it names becomes a dependency, so that loading the
    // template's bundle loads (and counts) the bundles its fields need.
    std::map<std::string, const Read*> readOf;
    for (const Read& r : reads)
        readOf[r.source->name] = &r;
    for (Read& read : reads) {
        if (read.templates.empty())
            continue;
        // Called only when there is a template to parse, so packing bundles without any does not
        // start the script bindings.
        KnowEveryComponentType();
        for (const TemplateSource& t : read.templates) {
            std::string error;
            auto parsed = Engine::Template::Parse(t.text, t.path.stem().string(), t.path.generic_string(), &error);
            // A message that starts with "Template " loses those nine characters, so that it
            // begins with the file as the messages from Fail do.
            if (!parsed)
                throw std::runtime_error(error.starts_with("Template ") ? error.substr(9) : error);
            for (const Engine::AssetReference& r : parsed->AssetReferences()) {
                // A reference that names no bundle means the template's own.
                const BundleSource* target = r.bundle.empty() ? read.source : findBundle(r.bundle);
                if (!target)
                    Fail(t.path, r.where + ": '" + r.text + "' names the bundle '" + r.bundle +
                                     "', which is not a bundle folder");
                const std::string why = CheckReference(r, target->name, readOf.at(target->name)->content);
                if (!why.empty())
                    Fail(t.path, r.where + ": '" + r.text + "': " + why);
                if (target == read.source)
                    continue;
                const std::string stored = StoredName(target->name);
                auto& deps = read.packed.dependencies;
                if (std::find(deps.begin(), deps.end(), stored) != deps.end())
                    continue;
                // Before this bundle is made to depend on the target, looks for a way from the
                // target back to it. If a depends on b and a template in b names an asset of a,
                // the way is a, b and the message shows the cycle a -> b -> a.
                const auto back = DependencyPath(graph, target->name, read.source->name);
                if (!back.empty()) {
                    std::string chain;
                    for (const auto& b : back)
                        chain += b + " -> ";
                    Fail(t.path, r.where + ": '" + r.text + "' names the bundle '" + target->name +
                                     "', which would make a dependency cycle: " + chain + target->name);
                }
                // The list and the graph are extended at once, so the next reference is checked
                // with this dependency in place.
                deps.push_back(stored);
                graph[read.source->name].push_back(target->name);
            }
        }
    }
    for (Read& read : reads) {
        // The dependencies go in just before the final Write: those from bundle.json first, then
        // those found in templates in the order they were met.
        for (const auto& d : read.packed.dependencies)
            read.writer.AddDependency(d);
        outputs.emplace_back(outDir / read.packed.fileName, read.writer.Write());
        manifest.push_back({read.packed.fileName, read.packed.dependencies});
        // Moved last, because the lines above still read the file name and the dependencies from
        // it.
        result.bundles.push_back(std::move(read.packed));
    }
    Engine::AssetBundleWriter manifestWriter;
    manifestWriter.AddManifest(Engine::AssetBundleManifest(std::move(manifest)));
    // The manifest goes under its fixed name as it stands, without the change that StoredName
    // makes to bundle names.
    outputs.emplace_back(outDir / result.manifestFile, manifestWriter.Write());

    // Nothing goes to the output folder before this point; what can still fail here is the writing
    // itself.
    for (const auto& [path, bytes] : outputs)
        WriteBytes(path, bytes);
    return result;
}

} // namespace KWPack
