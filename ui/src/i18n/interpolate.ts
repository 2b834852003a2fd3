const PLACEHOLDER = /\{\{(\w+)\}\}/g;

/**
 * Fills `{{name}}` placeholders. A name that was not passed stays as written, so a missing
 * value is visible instead of silently vanishing; a value passed as undefined becomes empty.
 * Values are inserted as they are: escaping is the display layer's job.
 */
export function interpolate(text: string, values?: Readonly<Record<string, unknown>>): string {
  if (!values) return text;
  return text.replace(PLACEHOLDER, (placeholder, name: string) =>
    Object.hasOwn(values, name) ? valueText(values[name]) : placeholder,
  );
}

/** The text form of a value; numbers always in plain decimal, never in exponent form. */
export function valueText(value: unknown): string {
  if (value === undefined || value === null) return '';
  if (typeof value === 'number') return plainDecimal(value);
  return String(value);
}

function plainDecimal(n: number): string {
  const text = String(n);
  if (!Number.isFinite(n) || !/e/i.test(text)) return text;
  return n.toLocaleString('en-US', { useGrouping: false, maximumFractionDigits: 20 });
}
