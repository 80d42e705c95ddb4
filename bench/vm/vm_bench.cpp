// Interpreter throughput: instructions per second on a tight loop and on a
// loop of non-yielding builtin calls, on one thread and on every core (each
// benchmark thread runs its own context; builtin calls share BuiltinLock).
#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>
#include <vector>

#include "script/vm/builtins.h"
#include "script/vm/context.h"
#include "script/vm/dispatch.h"
#include "script/vm/opcodes.h"
#include "script/vm/vm.h"

namespace {

struct Code {
  std::vector<uint8_t> bytes;
  void B(uint8_t b) { bytes.push_back(b); }
  void W(uint32_t w) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
  }
  uint32_t Here() const { return uint32_t(bytes.size()); }
};

constexpr uint32_t kIterations = 100000;

// r1 counts to kIterations: add, cmp, jl = 3 instructions per pass.
uint64_t BuildTightLoop(VmContext* c) {
  Code k;
  k.B(OP_ENTER), k.W(0);
  uint32_t loop = k.Here();
  k.B(OP_ADD_RI), k.B(RegPair(1, 0)), k.W(1);
  k.B(OP_CMP_RI), k.B(RegPair(1, 0)), k.W(kIterations);
  k.B(OP_JL), k.W(c->image + loop);
  k.B(OP_LEAVE), k.W(0);
  memcpy(arena::Ptr(c->image), k.bytes.data(), k.bytes.size());
  return 1 + 3ull * kIterations + 1;
}

// Each pass: push, call stub, trap (abs), ret, add r7, add, cmp, jl = 8.
uint64_t BuildBuiltinLoop(VmContext* c) {
  Code k;
  k.B(OP_ENTER), k.W(0);
  uint32_t loop = k.Here();
  k.B(OP_PUSH_R), k.B(RegPair(0, 1));
  uint32_t callAt = k.Here();
  k.B(OP_CALL_A), k.W(0);
  k.B(OP_ADD_RI), k.B(0x77), k.W(4);
  k.B(OP_ADD_RI), k.B(RegPair(1, 0)), k.W(1);
  k.B(OP_CMP_RI), k.B(RegPair(1, 0)), k.W(kIterations);
  k.B(OP_JL), k.W(c->image + loop);
  k.B(OP_LEAVE), k.W(0);
  uint32_t stub = k.Here();
  k.B(OP_TRAP), k.B(uint8_t(FindBuiltin("abs"))), k.B(0);
  k.B(OP_RET);
  uint32_t target = c->image + stub;
  memcpy(k.bytes.data() + callAt + 1, &target, 4);
  memcpy(arena::Ptr(c->image), k.bytes.data(), k.bytes.size());
  return 1 + 8ull * kIterations + 1;
}

uint32_t Abs(uint32_t* args) {
  int32_t v = int32_t(args[0]);
  return uint32_t(v < 0 ? -v : v);
}

template <uint64_t (*Build)(VmContext*)>
void RunLoop(benchmark::State& state) {
  if (state.thread_index() == 0) {
    SetBuiltinHandler("abs", Abs);
    SetTrapHandler(DispatchBuiltin);
  }
  VmContext* c = CreateVmContext(4096, 4096);
  uint64_t perRun = Build(c);
  uint64_t instructions = 0;
  for (auto _ : state) {
    c->ip = c->image;
    c->state = VM_STATE_RUNNING;
    c->r[1] = 0;
    c->r[7] = c->stack + c->stackSize;
    while (c->state == VM_STATE_RUNNING) RunVmSlice(c);
    instructions += perRun;
  }
  state.counters["instructions/s"] =
      benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
  FreeVmContext(c);
}

void BM_TightLoop(benchmark::State& state) { RunLoop<BuildTightLoop>(state); }
void BM_BuiltinLoop(benchmark::State& state) { RunLoop<BuildBuiltinLoop>(state); }

int Cores() { return int(std::max(1u, std::thread::hardware_concurrency())); }

BENCHMARK(BM_TightLoop)->Threads(1)->ThreadRange(Cores(), Cores())->UseRealTime();
BENCHMARK(BM_BuiltinLoop)->Threads(1)->ThreadRange(Cores(), Cores())->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
