// The files the report is made of, compiled into the analyzer so that it
// writes a complete page wherever it runs: the page itself, its script,
// and Chart.js as Debian's libjs-chart.js installed it at build time.
#pragma once

#include <string_view>

namespace qvsessions {

std::string_view ReportPage();
std::string_view ReportScript();
std::string_view ChartLibrary();

}  // namespace qvsessions
