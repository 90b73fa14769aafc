// What the probes of a caller's memory cost an Invoke: the same member through Invoke (as every
// call from a host goes) and through InvokeTrusted (the report interface library's road, without
// the probes), for a get with no arguments and for a method of two arguments, one a string.
// bench/peers.sh prints the cost per Invoke beside the data sheets' PDF run. Goal: goals.txt's
// probed_invoke for a probed Invoke.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/goals.h"
#include "engine/include/scriptable.h"
#include "platform/automation/automation.h"

namespace {

using namespace kp;
using plat::Variant;

class Sample final : public ScriptableObject {
  public:
    int32_t QueryInterface(const InterfaceId*, void** out) override {
        *out = nullptr;
        return rc::kNotImplemented;
    }
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    int32_t GetTypeInfo(ClassInfo**) override { return rc::kNotImplemented; }
    int32_t Invoke(int32_t id, int32_t kind, const InvokeArgs* args, Variant* result) override;

    int32_t GetCount(Variant* v) {
        v->ulVal = count;
        return 0;
    }
    int32_t Add(const Variant* a, Variant* v) {
        count += a[0].ulVal + plat::BstrLen(a[1].bstrVal);
        v->ulVal = count;
        return 0;
    }

    static const PropertyRow<Sample> kProps[];
    static const MethodRow<Sample> kMethods[];
    uint32_t count = 0;
};

const PropertyRow<Sample> Sample::kProps[] = {{100, plat::VT_UI4, &Sample::GetCount, nullptr}};
const MethodRow<Sample> Sample::kMethods[] = {
    {10001, plat::VT_UI4, 2, {plat::VT_UI4, plat::VT_BSTR}, &Sample::Add}};

int32_t Sample::Invoke(int32_t id, int32_t kind, const InvokeArgs* args, Variant* result) {
    return DispatchMember<Sample>(*this, kProps, kMethods, id, kind, args, result);
}

// How the caller's memory lies: the result on the caller's stack (found sound without a system
// call), or on the heap as a host's own records may be (one system call); and the road without
// the probes that the report interface library takes.
enum Road { kStackResult, kHeapResult, kTrusted };

const char* RoadName(int64_t road) {
    return road == kStackResult  ? "probed, result on the stack"
           : road == kHeapResult ? "probed, result on the heap"
                                 : "without probes";
}

void BM_InvokeGet(benchmark::State& state) {
    Sample s;
    auto heap = std::make_unique<Variant>();
    Variant stack{};
    Variant* result = state.range(0) == kHeapResult ? heap.get() : &stack;
    for (auto _ : state) {
        benchmark::DoNotOptimize(state.range(0) == kTrusted
                                     ? s.InvokeTrusted(100, kInvokeGet, nullptr, result)
                                     : s.Invoke(100, kInvokeGet, nullptr, result));
    }
    state.SetLabel(RoadName(state.range(0)));
}
BENCHMARK(BM_InvokeGet)->Arg(kStackResult)->Arg(kHeapResult)->Arg(kTrusted);

void BM_InvokeMethodWithString(benchmark::State& state) {
    Sample s;
    plat::UniqueBstr text(plat::BstrAllocView(u"ＭＳ ゴシック"));
    // As the report interface builds a call: the arguments in a heap array, the string on the
    // heap, the block on the stack; the result as the road says.
    std::vector<Variant> args = {plat::VariantUI4(1), plat::VariantBstr(text.get())};
    auto heap = std::make_unique<Variant>();
    Variant stack{};
    Variant* result = state.range(0) == kHeapResult ? heap.get() : &stack;
    for (auto _ : state) {
        InvokeArgs block{args.data(), 2};
        benchmark::DoNotOptimize(state.range(0) == kTrusted
                                     ? s.InvokeTrusted(10001, kInvokeMethod, &block, result)
                                     : s.Invoke(10001, kInvokeMethod, &block, result));
    }
    state.SetLabel(RoadName(state.range(0)));
    state.counters["goal_ns"] = 1000 * qzs_bench::Goal("probed_invoke");
}
BENCHMARK(BM_InvokeMethodWithString)->Arg(kStackResult)->Arg(kHeapResult)->Arg(kTrusted);

}  // namespace
