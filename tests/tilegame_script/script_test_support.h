// Shared helpers of the script tests: registry look-up by name and stack set-up.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tilegame_script/script_context.h"

inline ScriptFunction scriptOp(const char* name) {
    for (const ScriptOp& op : scriptOpRegistry)
        if (op.name && std::strcmp(op.name, name) == 0) return op.function;
    ADD_FAILURE() << "no operation " << name;
    return nullptr;
}

inline const HostFunction* hostFunction(const char* name) {
    for (const HostFunction& f : hostFunctionRegistry)
        if (std::strcmp(f.name, name) == 0) return &f;
    ADD_FAILURE() << "no host function " << name;
    return nullptr;
}

// Operand bytes of 32-bit values, little-endian.
inline std::vector<uint8_t> operands(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> bytes;
    for (uint32_t v : values)
        for (int i = 0; i < 4; i++) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    bytes.resize(bytes.size() + 4);  // room for functions that read one operand more than a row gives
    return bytes;
}

inline std::vector<uint8_t> stackBytes(const ScriptContext& c) {
    return std::vector<uint8_t>(c.stack, c.stack + c.stackLength);
}
