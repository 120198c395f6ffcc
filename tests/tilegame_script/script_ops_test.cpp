/*
 * Runs script operations directly on a bare context and checks the stack bytes and the step they
 * leave. An operation gets the context and a pointer to its operand bytes, takes its inputs off
 * the byte stack and pushes its result there. Truth values take one byte and 32-bit numbers four,
 * so whole stacks are compared byte by byte. The last test fixes the byte order that the other
 * expected stacks rest on.
 */
#include <cstring>
#include <string>

#include "tilegame_script/script_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The four bytes of v, lowest first, as the context lays them on its stack. A negative argument
// converts to its two's complement: le(-2) is FE FF FF FF.
Bytes le(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Joins pieces of a stack, the deepest first.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(ScriptOps, RegistryNamesAndOrder) {
    // The size comes from the list itself, so the ASSERT below stops the loop from reading past it
    // when the registry has grown.
    const char* expected[] = {"continueAsCoroutine",
                              "jump",
                              "jumpIfFalse",
                              "not",
                              "and",
                              "or",
                              "less_s32",
                              "less_u32",
                              "lessOrEqual_s32",
                              "lessOrEqual_u32",
                              "greater_s32",
                              "greater_u32",
                              "greaterOrEqual_s32",
                              "greaterOrEqual_u32",
                              "plus_s32",
                              "plus_u32",
                              "minus_s32",
                              "minus_u32",
                              "pushS32ToStack",
                              "pushU32ToStack",
                              "nop"};
    ASSERT_EQ(std::size(expected), size_t(kScriptOpCount));
    for (uint32_t i = 0; i < kScriptOpCount; i++) {
        EXPECT_STREQ(scriptOpRegistry[i].name, expected[i]) << i;
        // The last entry, nop, has a name but no function, so it is left out here and checked on
        // its own below. Looking it up with scriptOp gives null.
        if (i + 1 < kScriptOpCount) {
            EXPECT_NE(scriptOpRegistry[i].function, nullptr) << expected[i];
        }
    }
    EXPECT_EQ(scriptOpRegistry[kScriptOpCount - 1].function, nullptr);
}

struct Row {
    const char* op;
    Bytes stackBefore;
    uint32_t operand;
    Bytes stackAfter;
    int32_t stepAfter;  // the step starts at 1
};

TEST(ScriptOps, StackEffects) {
    const Bytes below = {0xAA};  // a byte that no operation may touch
    // The value pushed first is the left operand: 10 then 3 under minus gives 7. Comparisons turn
    // eight bytes into one. Signed and unsigned rows share the same bits: -1 is less than 1, but
    // read unsigned it is 0xFFFFFFFF and is not. Sums wrap, so 0x7FFFFFFF + 1 gives 0x80000000. A
    // jump puts its operand into the step; other rows keep 1.
    const Row rows[] = {
        {"jump", {}, uint32_t(-5), {}, -5},
        {"jumpIfFalse", {0}, 7, {}, 7},
        {"jumpIfFalse", {1}, 7, {}, 1},
        {"jumpIfFalse", {2}, 7, {}, 1},
        {"not", {0}, 0, {1}, 1},
        {"not", {1}, 0, {0}, 1},
        {"not", {7}, 0, {0}, 1},
        {"and", {1, 1}, 0, {1}, 1},
        {"and", {3, 0}, 0, {0}, 1},
        {"and", {0, 5}, 0, {0}, 1},
        {"and", {2, 9}, 0, {1}, 1},
        {"or", {0, 0}, 0, {0}, 1},
        {"or", {0, 4}, 0, {1}, 1},
        {"or", {6, 0}, 0, {1}, 1},
        // next pushed first, then top
        {"less_s32", cat({le(-1), le(1)}), 0, {1}, 1},
        {"less_u32", cat({le(-1), le(1)}), 0, {0}, 1},
        {"less_s32", cat({le(3), le(3)}), 0, {0}, 1},
        {"less_s32", cat({le(2), le(3)}), 0, {1}, 1},
        {"less_u32", cat({le(2), le(0x80000000u)}), 0, {1}, 1},
        {"lessOrEqual_s32", cat({le(3), le(3)}), 0, {1}, 1},
        {"lessOrEqual_s32", cat({le(4), le(3)}), 0, {0}, 1},
        {"lessOrEqual_s32", cat({le(-2), le(1)}), 0, {1}, 1},
        {"lessOrEqual_u32", cat({le(-2), le(1)}), 0, {0}, 1},
        {"lessOrEqual_u32", cat({le(1), le(1)}), 0, {1}, 1},
        {"greater_s32", cat({le(1), le(-1)}), 0, {1}, 1},
        {"greater_u32", cat({le(1), le(-1)}), 0, {0}, 1},
        {"greater_s32", cat({le(3), le(3)}), 0, {0}, 1},
        {"greater_u32", cat({le(0x80000000u), le(1)}), 0, {1}, 1},
        {"greaterOrEqual_s32", cat({le(3), le(3)}), 0, {1}, 1},
        {"greaterOrEqual_s32", cat({le(-3), le(3)}), 0, {0}, 1},
        {"greaterOrEqual_u32", cat({le(-3), le(3)}), 0, {1}, 1},
        {"greaterOrEqual_u32", cat({le(2), le(3)}), 0, {0}, 1},
        {"plus_s32", cat({le(0x7FFFFFFF), le(1)}), 0, le(0x80000000u), 1},
        {"plus_u32", cat({le(0xFFFFFFFFu), le(2)}), 0, le(1), 1},
        {"plus_s32", cat({le(-7), le(3)}), 0, le(-4), 1},
        {"minus_s32", cat({le(10), le(3)}), 0, le(7), 1},
        {"minus_s32", cat({le(3), le(10)}), 0, le(-7), 1},
        {"minus_u32", cat({le(0), le(1)}), 0, le(0xFFFFFFFFu), 1},
        {"minus_u32", cat({le(0x80000000u), le(1)}), 0, le(0x7FFFFFFF), 1},
        {"pushS32ToStack", {}, uint32_t(-2), le(-2), 1},
        {"pushU32ToStack", {}, 0x01020304, {4, 3, 2, 1}, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.op));
        ScriptFunction f = scriptOp(r.op);
        ASSERT_NE(f, nullptr);
        ScriptContext c{};
        c.step = 1;
        // The marker goes in first, so an operation that pops one byte too many changes the stack
        // compared below.
        for (uint8_t b : cat({below, r.stackBefore})) c.pushByte(b);
        Bytes ops = operands({r.operand});
        f(&c, ops.data());
        EXPECT_EQ(stackBytes(c), cat({below, r.stackAfter}));
        EXPECT_EQ(c.step, r.stepAfter);
    }
}

TEST(ScriptOps, ContinueAsCoroutineMovesByStepInstructions) {
    // Starting at entry 4 leaves room both ways: step 3 lands on entry 7 and step -1 on entry 3.
    ScriptInstruction program[8] = {};
    for (int32_t step : {3, 0, -1}) {
        ScriptContext c{};
        c.instruction = program + 4;
        c.step = step;
        scriptOp("continueAsCoroutine")(&c, nullptr);
        // Measured in bytes, which also fixes the size of an instruction at 16: step 3 moves 48
        // bytes on, step -1 moves 16 back.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(c.instruction) - reinterpret_cast<const uint8_t*>(program + 4),
                  16 * step);
        EXPECT_EQ(c.step, 0);
        EXPECT_EQ(c.stackLength, 0u);
    }
}

TEST(ScriptOps, ValuesLieLittleEndianMostSignificantByteOnTop) {
    ScriptContext c{};
    c.pushU32(0xA1B2C3D4u);
    c.pushS32(-1);
    // D4, the lowest byte, lies deepest, so popping a value meets its highest byte first. Whole
    // values come back in reverse order, -1 before the other.
    EXPECT_EQ(stackBytes(c), (Bytes{0xD4, 0xC3, 0xB2, 0xA1, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(c.popS32(), -1);
    EXPECT_EQ(c.popU32(), 0xA1B2C3D4u);
    EXPECT_EQ(c.stackLength, 0u);
}

}  // namespace
