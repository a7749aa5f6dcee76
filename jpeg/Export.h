// Marks the library's public classes and entry points for export; the rest
// of the code is built with hidden visibility.
#pragma once

#define LG_JPEG_API __attribute__((visibility("default")))
