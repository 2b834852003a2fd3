// Help pages built to stop the Markdown renderer: the first overflows its stack (and, before the
// shape check, emptied the whole window), the other two held the page for many seconds.
export const HOSTILE_PAGES = [
  { name: 'a heading and 20,000 quote markers', markdown: `# Deep\n${'>'.repeat(20_000)}`, problem: 'too_deep' },
  { name: '100 KB of quote markers', markdown: '>'.repeat(100 * 1024), problem: 'too_deep' },
  { name: '50,000 times "*a"', markdown: '*a'.repeat(50_000), problem: 'too_many_delimiters' },
] as const;
