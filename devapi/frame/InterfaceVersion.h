#pragma once
// Version texts that slot 0 of the interfaces returns; callers compare them with the
// version they were built for. One static text each, so the address never changes.
inline constexpr char kVersionV100[] = "V100";
inline constexpr char kVersionV101[] = "V101";
inline constexpr char kVersionV102[] = "V102";
inline constexpr char kVersionV110[] = "V110";
inline constexpr char kVersionV003[] = "V003";
inline constexpr char kVersionV002[] = "V002";
