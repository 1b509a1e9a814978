// The stylesheet that a browser applies to the logs ("log.xsl", written beside them).
#pragma once

#include <string_view>

std::string_view LogStylesheet();
