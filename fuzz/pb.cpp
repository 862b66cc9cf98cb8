// "pb" decode: bytes decoded as a message with nested, repeated, packed and
// text fields, through the module as scripts call it.
#include "luart/LuaState.h"

#include <google/protobuf/descriptor.pb.h>

#include <cstdint>
#include <string>

namespace {

// Builds in memory the serialized descriptor set that pb.load takes, so the harness needs no
// schema file. It declares one message, fz.Node.
std::string Descriptor()
{
    using google::protobuf::FieldDescriptorProto;
    google::protobuf::FileDescriptorSet set;
    auto* file = set.add_file();
    file->set_name("fuzz.proto");
    file->set_package("fz");
    auto* node = file->add_message_type();
    node->set_name("Node");
    const struct {
        const char* name;
        FieldDescriptorProto::Type type;
        FieldDescriptorProto::Label label;
    } fields[] = {
        {"id", FieldDescriptorProto::TYPE_INT32, FieldDescriptorProto::LABEL_OPTIONAL},
        {"name", FieldDescriptorProto::TYPE_STRING, FieldDescriptorProto::LABEL_OPTIONAL},
        {"children", FieldDescriptorProto::TYPE_MESSAGE, FieldDescriptorProto::LABEL_REPEATED},
        {"blob", FieldDescriptorProto::TYPE_BYTES, FieldDescriptorProto::LABEL_OPTIONAL},
        {"ratio", FieldDescriptorProto::TYPE_DOUBLE, FieldDescriptorProto::LABEL_OPTIONAL},
        {"values", FieldDescriptorProto::TYPE_SINT64, FieldDescriptorProto::LABEL_REPEATED},
        {"flag", FieldDescriptorProto::TYPE_BOOL, FieldDescriptorProto::LABEL_OPTIONAL},
    };
    // Field numbers follow the table's order: id is 1, children 3, flag 7. A row inserted in the
    // middle shifts the later numbers and changes what the existing inputs exercise.
    int number = 1;
    for (const auto& f : fields) {
        auto* field = node->add_field();
        field->set_name(f.name);
        field->set_number(number++);
        field->set_type(f.type);
        field->set_label(f.label);
        // The type name makes children a list of Node itself, so an input can nest messages to
        // whatever depth its bytes describe. The leading dot marks a fully qualified name.
        if (f.type == FieldDescriptorProto::TYPE_MESSAGE)
            field->set_type_name(".fz.Node");
    }
    return set.SerializeAsString();
}

LuaRT::State& Lua()
{
    // Created on the first input and kept for the life of the process, so the modules and the
    // descriptor load once.
    static LuaRT::State* state = [] {
        auto* s = new LuaRT::State();
        s->OpenNativeModules();
        lua_State* L = s->L();
        const std::string descriptor = Descriptor();
        lua_pushlstring(L, descriptor.data(), descriptor.size());
        lua_setglobal(L, "DESCRIPTOR");
        // The assert stops a rejected descriptor from passing unnoticed, while the pcall in
        // FuzzDecode drops the errors that malformed input is expected to raise.
        s->DoString("local pb = require 'pb'; assert(pb.load(DESCRIPTOR)); "
                    "function FuzzDecode(bytes) pcall(pb.decode, 'fz.Node', bytes) end");
        return s;
    }();
    return *state;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    lua_State* L = Lua().L();
    lua_getglobal(L, "FuzzDecode");
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    // No results are requested, so success leaves the stack as it was. A failure leaves one
    // message, which must be popped because the next input uses the same stack.
    if (lua_pcall(L, 1, 0, 0) != 0)
        lua_pop(L, 1);
    // Advances the collector once per input, as the decoded tables are garbage by now and the
    // state is never closed.
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
