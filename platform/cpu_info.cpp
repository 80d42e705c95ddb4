/*
 * Reads CPUID once into g_cpuInfo and answers vendor, feature and MMX questions from that copy.
 * Those functions and the clock measurement call DetectCpu themselves, so callers need no set-up
 * step. HostHasVectors stands apart: it keeps its own table and does not use g_cpuInfo.
 * GetSystemCpuValue maps script indices onto the other functions.
 */
#include "platform/cpu_info.h"

#include <array>
#include <cstring>

#include "platform/clock.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define KELP_HAVE_CPUID 1
#else
#define KELP_HAVE_CPUID 0
#endif

CpuInfo g_cpuInfo;

int32_t CpuVendorFromString(const char* vendor12) {
  // The order must follow CpuVendor, because the result is the index plus one: "AuthenticAMD" at
  // index 1 gives 2, CPU_VENDOR_AMD.
  static const char* const kNames[] = {"GenuineIntel", "AuthenticAMD", "CyrixInstead", "CentaurHauls",
                                       "RiseRiseRise"};
  for (int i = 0; i < 5; ++i)
    if (strcmp(vendor12, kNames[i]) == 0) return i + 1;
  return CPU_VENDOR_UNKNOWN;
}

int32_t DetectCpu() {
  // The first call comes from the MMX test at start-up, before any script
  // thread exists, so no lock is needed.
  if (g_cpuInfo.detected) return g_cpuInfo.cpuidSupported;
  // Set before the CPUID test, so a processor without CPUID is remembered too and later calls
  // return 0 at once.
  g_cpuInfo.detected = 1;
#if KELP_HAVE_CPUID
  // Every x86-64 processor has CPUID; on 32-bit x86 __get_cpuid_max performs
  // the ID flag test and gives 0 without CPUID.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
#if defined(__i386__)
  if (__get_cpuid_max(0, nullptr) == 0) return 0;
#endif
  __cpuid(0, eax, ebx, ecx, edx);
  g_cpuInfo.cpuidSupported = 1;
  char vendor[13];
  // Leaf 0 spells the vendor in the order EBX, EDX, ECX: "Genu", "ineI", "ntel".
  memcpy(vendor + 0, &ebx, 4);
  memcpy(vendor + 4, &edx, 4);
  memcpy(vendor + 8, &ecx, 4);
  vendor[12] = 0;
  // EAX of leaf 0 is the highest basic leaf; without leaf 1 the feature words stay zero.
  if (eax >= 1) {
    unsigned a1, b1, c1, d1;
    __cpuid(1, a1, b1, c1, d1);
    g_cpuInfo.features[0] = a1;
    g_cpuInfo.features[1] = b1;
    g_cpuInfo.features[2] = c1;
    g_cpuInfo.features[3] = d1;
  }
  g_cpuInfo.vendor = CpuVendorFromString(vendor);
  return 1;
#else
  return 0;
#endif
}

int32_t GetCpuVendor() { return DetectCpu() ? g_cpuInfo.vendor : 0; }

uint32_t* GetCpuFeatures(uint32_t* features) {
  DetectCpu();
  if (features) memcpy(features, g_cpuInfo.features, sizeof g_cpuInfo.features);
  return features;
}

int32_t CpuHasMmx() { return DetectCpu() && (g_cpuInfo.features[3] & CPU_FEATURE_EDX_MMX) ? 1 : 0; }

bool HostHasVectors(HostVectorSet set) {
  // The value indexes the table below, so anything outside it is refused first.
  if (set < 0 || set >= HOST_VECTOR_SET_COUNT) return false;
#if KELP_HAVE_CPUID && defined(__x86_64__)
  // The compiler's own check also asks whether the system saves the wide
  // registers; each set's answer is worked out once.
  static const std::array<bool, HOST_VECTOR_SET_COUNT> has = [] {
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2");
    // Each set includes the one before it, so a true answer for a wider set implies the narrower
    // ones.
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") &&
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
                        __builtin_cpu_supports("avx512vl");
    const bool ifma = avx512 && __builtin_cpu_supports("avx512ifma") &&
                      __builtin_cpu_supports("avx512vbmi");
    return std::array<bool, HOST_VECTOR_SET_COUNT>{avx2, avx512, ifma};
  }();
  return has[set];
#else
  return false;
#endif
}

uint32_t MeasureCpuClock() {
  if (!DetectCpu() || !(g_cpuInfo.features[3] & CPU_FEATURE_EDX_TSC)) return 0;
#if KELP_HAVE_CPUID
  uint64_t start = __rdtsc();
  SleepMs(1000);
  uint64_t end = __rdtsc();
  // Wraps above 4,294,967,295 ticks: 5,000,000,000 would come back as 705,032,704.
  return static_cast<uint32_t>(end - start);
#else
  return 0;
#endif
}

uint32_t GetSystemCpuValue(int32_t index) {
  switch (index) {
    case 4:
      return MeasureCpuClock();
    case 5:
      return static_cast<uint32_t>(GetCpuVendor());
    case 6:
    case 7:
    case 8:
    case 9: {
      uint32_t features[4];
      GetCpuFeatures(features);
      return features[index - 6];
    }
    default:
      return 0;
  }
}
