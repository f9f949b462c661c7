// DownloadToFile: one URL into one local file over a caller-owned libcurl easy handle.
#pragma once
