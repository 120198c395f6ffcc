// The stack-machine operations of compiled scripts and their registry.
#include <functional>

#include "tilegame_script/host_functions.h"

namespace {

// Runs script operations that take their inputs from the context's value stack or the operands and
// leave a result on the stack or a new step. Truth values take one stack byte and numbers four, so
// each value must be popped at the width it was pushed. The step counts whole instructions; this
// operation applies it at once and then clears it, so that it is not applied twice.
void continueAsCoroutine(ScriptContext* c, const uint8_t*) {
    c->instruction += c->step;
    c->step = 0;
}

void jump(ScriptContext* c, const uint8_t* operands) {
    // Relative to the current instruction; a negative operand jumps back.
    c->step = operandS32(operands, 0);
}

void jumpIfFalse(ScriptContext* c, const uint8_t* operands) {
    // The condition is popped whether or not the jump is taken.
    if (c->popByte() == 0) c->step = operandS32(operands, 0);
}

void logicalNot(ScriptContext* c, const uint8_t*) {
    uint8_t& top = c->stack[c->stackLength - 1];
    top = top == 0 ? 1 : 0;
}

void logicalAnd(ScriptContext* c, const uint8_t*) {
    // Both bytes come off before the test, since short-circuiting the pops would leave one behind.
    uint8_t top = c->popByte();
    uint8_t next = c->popByte();
    c->pushByte(top != 0 && next != 0);
}

void logicalOr(ScriptContext* c, const uint8_t*) {
    uint8_t top = c->popByte();
    uint8_t next = c->popByte();
    c->pushByte(top != 0 || next != 0);
}

// Two-operand operations pop the right operand (top) first, then the left one (next).
template <typename T, typename Compare>
void compare(ScriptContext* c, const uint8_t*) {
    // T decides the order: 0xFFFFFFFF is below 0 as int32_t but the largest value as uint32_t.
    T top = static_cast<T>(c->popU32());
    T next = static_cast<T>(c->popU32());
    c->pushByte(Compare{}(next, top) ? 1 : 0);
}

// Unsigned arithmetic: the wrap-around the scripts expect, for signed values too.
template <typename Arithmetic>
void arithmetic(ScriptContext* c, const uint8_t*) {
    uint32_t top = c->popU32();
    uint32_t next = c->popU32();
    // Pushing 3, then 5, and subtracting gives 0xFFFFFFFE, which reads as -2 when signed.
    c->pushU32(Arithmetic{}(next, top));
}

void pushU32ToStack(ScriptContext* c, const uint8_t* operands) {
    c->pushU32(operandU32(operands, 0));
}

}  // namespace

// Also "waitDuringFrames" and "moveCameraToInitialState", whose coroutine parts count down
// the value pushed here.
void pushS32ToStack(ScriptContext* c, const uint8_t* operands) {
    c->pushS32(operandS32(operands, 0));
}

// The last entry has no function, so a caller must test for null before calling.
const ScriptOp scriptOpRegistry[kScriptOpCount] = {
    {"continueAsCoroutine", continueAsCoroutine},
    {"jump", jump},
    {"jumpIfFalse", jumpIfFalse},
    {"not", logicalNot},
    {"and", logicalAnd},
    {"or", logicalOr},
    {"less_s32", compare<int32_t, std::less<>>},
    {"less_u32", compare<uint32_t, std::less<>>},
    {"lessOrEqual_s32", compare<int32_t, std::less_equal<>>},
    {"lessOrEqual_u32", compare<uint32_t, std::less_equal<>>},
    {"greater_s32", compare<int32_t, std::greater<>>},
    {"greater_u32", compare<uint32_t, std::greater<>>},
    {"greaterOrEqual_s32", compare<int32_t, std::greater_equal<>>},
    {"greaterOrEqual_u32", compare<uint32_t, std::greater_equal<>>},
    {"plus_s32", arithmetic<std::plus<uint32_t>>},
    {"plus_u32", arithmetic<std::plus<uint32_t>>},
    {"minus_s32", arithmetic<std::minus<uint32_t>>},
    {"minus_u32", arithmetic<std::minus<uint32_t>>},
    {"pushS32ToStack", pushS32ToStack},
    {"pushU32ToStack", pushU32ToStack},
    {"nop", nullptr},
};
