// Processor identification: CPUID on x86-64 through compiler
// intrinsics. On other processors there is no CPUID: vendor 0, no features,
// and the clock measurement gives 0.
#pragma once

#include <cstdint>

enum CpuVendor : int32_t {
  CPU_VENDOR_UNKNOWN = 0,
  CPU_VENDOR_INTEL = 1,    // "GenuineIntel"
  CPU_VENDOR_AMD = 2,      // "AuthenticAMD"
  CPU_VENDOR_CYRIX = 3,    // "CyrixInstead"
  CPU_VENDOR_CENTAUR = 4,  // "CentaurHauls"
  CPU_VENDOR_RISE = 5,     // "RiseRiseRise"
};

struct CpuInfo {
  int32_t detected;        // 1 once DetectCpu has run
  int32_t cpuidSupported;  // 1 when the processor has CPUID
  int32_t vendor;          // CpuVendor
  uint32_t features[4];    // EAX, EBX, ECX, EDX of CPUID leaf 1
};

// Process-wide, zero at start; filled by the first DetectCpu and never
// changed afterwards.
extern CpuInfo g_cpuInfo;

// Bits of the EDX feature word (features[3]).
constexpr uint32_t CPU_FEATURE_EDX_TSC = 1u << 4;
constexpr uint32_t CPU_FEATURE_EDX_MMX = 1u << 23;
constexpr uint32_t CPU_FEATURE_EDX_SSE = 1u << 25;
constexpr uint32_t CPU_FEATURE_EDX_SSE2 = 1u << 26;

// Identifies the processor on the first call; returns cpuidSupported.
int32_t DetectCpu();
// The vendor when the processor has CPUID, else 0.
int32_t GetCpuVendor();
// Copies the four feature words to features (all 0 without CPUID) and
// returns features.
uint32_t* GetCpuFeatures(uint32_t* features);
// 1 when CPUID reports MMX (EDX bit 23); what the blitter choice
// reads.
int32_t CpuHasMmx();
// Sets of wide vector instructions beyond SSE2 (which every x86-64
// processor has). Pixel rows choose a wider form once by asking for the
// set it uses; every form gives the same bytes, so only speed depends on
// the answer.
enum HostVectorSet : int32_t {
  HOST_VECTORS_AVX2 = 0,
  HOST_VECTORS_AVX512 = 1,        // AVX-512 F, BW, DQ and VL
  HOST_VECTORS_AVX512_IFMA = 2,   // those, with 52-bit multiply-adds and byte permutes (VBMI)
  HOST_VECTOR_SET_COUNT
};
// True when the processor has every instruction of the set and the system
// saves the wide registers across thread switches.
bool HostHasVectors(HostVectorSet set);

// Time-stamp-counter ticks over 1000 ms (blocks the caller for one second),
// the low 32 bits of the difference; 0 without CPUID or without a
// time-stamp counter.
uint32_t MeasureCpuClock();

// getsystem's processor values, by the index of the variable
// name: 4 "cpu_clock" (MeasureCpuClock: blocks one second), 5 "cpu_vender"
// (GetCpuVendor), 6 to 9 "cpu_feature_eax" to "cpu_feature_edx" (the words
// of GetCpuFeatures). Any other index gives 0.
uint32_t GetSystemCpuValue(int32_t index);

// The vendor for a 12-character vendor string (exact comparison), for tests.
int32_t CpuVendorFromString(const char* vendor12);
