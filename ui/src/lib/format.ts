// Sizes, durations and percentages. These are shown the same in both languages.

const BYTE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'] as const;

/** 1536 → "1.5 KB", 2 GiB → "2 GB"; nothing sensible → "0 B". */
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < BYTE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  let shown = roundForUnit(value, unit);
  // 1023.97 KB would read "1024 KB"; carry into the next unit instead.
  if (shown >= 1024 && unit < BYTE_UNITS.length - 1) {
    unit += 1;
    shown = roundForUnit(value / 1024, unit);
  }
  return `${oneDecimal(shown)} ${BYTE_UNITS[unit]}`;
}

function roundForUnit(value: number, unit: number): number {
  return unit === 0 ? Math.round(value) : Math.round(value * 10) / 10;
}

/** 850 → "850 ms", 1500 → "1.5 s", 61000 → "1 min 01 s", 3600000 → "1 h 00 min". */
export function formatDuration(ms: number): string {
  if (!Number.isFinite(ms) || ms < 0) return '0 ms';
  if (ms < 1000) return `${Math.round(ms)} ms`;
  if (ms < 60_000) return `${oneDecimal(Math.round(ms / 100) / 10)} s`;
  // Round to whole seconds before splitting, so that 119.6 s reads "2 min 00 s", not "1 min 60 s".
  const totalSeconds = Math.round(ms / 1000);
  if (totalSeconds < 3600) return `${Math.floor(totalSeconds / 60)} min ${pad2(totalSeconds % 60)} s`;
  const totalMinutes = Math.floor(totalSeconds / 60);
  return `${Math.floor(totalMinutes / 60)} h ${pad2(totalMinutes % 60)} min`;
}

/** A fraction as a whole percentage, clamped to 0–100 %. */
export function formatPercent(fraction: number): string {
  return `${Math.round(clampFraction(fraction) * 100)}%`;
}

/** Clamps to 0–1; a value that is not a number counts as nothing done. */
export function clampFraction(fraction: number): number {
  if (Number.isNaN(fraction)) return 0;
  return Math.min(1, Math.max(0, fraction));
}

function oneDecimal(value: number): string {
  return Number.isInteger(value) ? String(value) : value.toFixed(1);
}

function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

/** An RFC 3339 moment as local date and time in the given language; the raw text when unreadable. */
export function formatLocalDateTime(text: string, language: string): string {
  const time = Date.parse(text);
  if (Number.isNaN(time)) return text;
  try {
    return new Intl.DateTimeFormat(language, { dateStyle: 'medium', timeStyle: 'medium' }).format(time);
  } catch {
    return new Date(time).toLocaleString();
  }
}
