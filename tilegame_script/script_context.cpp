// Value-stack and operand encoding: 32-bit values lie little-endian, least significant byte
// pushed first, whatever the host's byte order.
#include "tilegame_script/script_context.h"

#include <cstring>

// Converts 32-bit values to and from the bytes of the stack and of the operands by shifts, so that
// pushU32 and popU32 undo each other; floats travel as their bit patterns.
void ScriptContext::pushU32(uint32_t value) {
    for (int i = 0; i < 4; i++) pushByte(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t ScriptContext::popU32() {
    uint32_t value = 0;
    // The last byte pushed is the most significant: 0x01020304 goes on as 04, 03, 02, 01, so 01
    // comes off first.
    for (int i = 3; i >= 0; i--) value |= static_cast<uint32_t>(popByte()) << (8 * i);
    return value;
}

uint32_t operandU32(const uint8_t* operands, uint32_t i) {
    const uint8_t* p = operands + 4 * i;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

float floatFromBits(uint32_t bits) {
    float value;
    // Copying the bytes keeps the exact bits without breaking the aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t bitsFromFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float operandF32(const uint8_t* operands, uint32_t i) {
    return floatFromBits(operandU32(operands, i));
}
