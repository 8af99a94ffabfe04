export const MIB = 1024 * 1024;
export const GIB = 1024 * MIB;

export function formatGigabytes(bytes) {
  return (bytes / GIB).toFixed(2);
}

export function formatMegabytes(bytes, decimals = 2) {
  return (bytes / MIB).toFixed(decimals);
}

// One decimal; a zero denominator gives the bare figure 0.
export function formatPanelPercent(part, whole) {
  return whole > 0 ? ((part / whole) * 100).toFixed(1) : '0';
}
