// The window kit: skinned windows drawn from layouts in the skin archive.
#pragma once
