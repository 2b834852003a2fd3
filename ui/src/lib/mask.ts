/**
 * A secret as it may appear on screen: trimmed; up to eight characters become as many "*",
 * longer ones keep only their first three and last four characters. Characters, not UTF-16
 * units, are counted so that a key with an emoji or CJK text is not cut in half.
 */
export function maskSecret(secret: string): string {
  const chars = Array.from(secret.trim());
  if (chars.length <= 8) return '*'.repeat(chars.length);
  return `${chars.slice(0, 3).join('')}****${chars.slice(-4).join('')}`;
}
