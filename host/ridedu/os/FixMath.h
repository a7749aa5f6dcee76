// Fixed-point arithmetic: Fixed is 16.16, Fract is 2.30. Results are
// rounded to nearest with halves going up (floor(v + 1/2)); overflow and
// division by zero saturate to 0x7FFFFFFF or 0x80000000 as the sign of the
// true result (for a zero divisor, of the dividend) says. FracSin, FracCos,
// FixATan2 and FracSqrt are integer-only and give the same bits everywhere.
#pragma once

#include "protocol/Types.h"

extern "C" {

Fixed FixMul(Fixed a, Fixed b);
Fixed FixDiv(Fixed dividend, Fixed divisor);
Fixed FixRatio(int16_t numer, int16_t denom);
int16_t FixRound(Fixed x);
Fract FracMul(Fract a, Fract b);
Fract FracDiv(Fract dividend, Fract divisor);
Fract FracSqrt(Fract x);
Fract FracSin(Fixed radians);
Fract FracCos(Fixed radians);
Fixed FixATan2(int32_t x, int32_t y);
int32_t Fix2Long(Fixed x);
Fixed Long2Fix(int32_t x);
Fract Fix2Frac(Fixed x);
Fixed Frac2Fix(Fract x);
double Fix2X(Fixed x);
Fixed X2Fix(double x);
double Frac2X(Fract x);
Fract X2Frac(double x);
int32_t HiWord(int32_t x);
int32_t LoWord(int32_t x);

}  // extern "C"
