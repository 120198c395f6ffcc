// The run-time side of the tile game's script language: the context every registered function
// receives, its value stack, operand decoding and the two registries an interpreter looks
// functions up in by name.
#pragma once

#include <cstdint>

struct TileWorld;

// The encoding is the interpreter's; only the size matters to the operations here.
struct ScriptInstruction {
    uint8_t bytes[16];
};

struct ScriptContext {
    const ScriptInstruction* instruction;
    int32_t step;
    TileWorld* world;
    uint8_t stack[128];
    uint32_t stackLength;

    // Scripts keep within the stack by construction, so nothing here checks its bounds.
    void pushByte(uint8_t value) { stack[stackLength++] = value; }
    uint8_t popByte() { return stack[--stackLength]; }
    void pushU32(uint32_t value);
    uint32_t popU32();
    void pushS32(int32_t value) { pushU32(static_cast<uint32_t>(value)); }
    int32_t popS32() { return static_cast<int32_t>(popU32()); }
};

using ScriptFunction = void (*)(ScriptContext* context, const uint8_t* operands);

struct HostFunction {
    const char* name;
    ScriptFunction function;
    ScriptFunction coroutine;  // run on the following frames, or null
    const char* closer;        // name of the host function that ends what this one started, or null
};

struct ScriptOp {
    const char* name;
    ScriptFunction function;
};

constexpr uint32_t kHostFunctionCount = 67;
constexpr uint32_t kScriptOpCount = 21;

// No terminating record: an interpreter walks kHostFunctionCount records.
extern const HostFunction hostFunctionRegistry[kHostFunctionCount];
// Ends with {"nop", nullptr}.
extern const ScriptOp scriptOpRegistry[kScriptOpCount];

// Operand i of an instruction: 32-bit little-endian values, four bytes apart.
uint32_t operandU32(const uint8_t* operands, uint32_t i);
inline int32_t operandS32(const uint8_t* operands, uint32_t i) {
    return static_cast<int32_t>(operandU32(operands, i));
}
float operandF32(const uint8_t* operands, uint32_t i);
float floatFromBits(uint32_t bits);
uint32_t bitsFromFloat(float value);
