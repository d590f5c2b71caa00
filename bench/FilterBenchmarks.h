// The display filter's cost per frame: compiled expressions run on the
// attributes the decoder reported for one payload.
#pragma once

void RegisterFilterBenchmarks();
