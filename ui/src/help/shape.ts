// The shape a help document must have before the Markdown renderer sees it. Documents may come
// from a web site, and the renderer recurses once per nested container (a page of a few thousand
// ">" overflows the stack and empties the whole window) and slows down with every inline
// delimiter it has to pair. The check reads the text once, in linear time, and allocates nothing
// per line. The documentation service applies the same rule with the same numbers.

/** Largest document shown, in bytes of UTF-8. */
export const MAX_DOCUMENT_BYTES = 512 * 1024;
/** Most block quotes and list items a single line may open. */
export const MAX_CONTAINER_DEPTH = 16;
/** Most inline delimiters (`*`, `_`, `~`, `[`, backtick) in one block outside fenced code. */
export const MAX_DELIMITERS_PER_BLOCK = 1000;

export type ShapeProblem = 'too_large' | 'too_deep' | 'too_many_delimiters';

const TAB = 9;
const LF = 10;
const CR = 13;
const SPACE = 32;
const GT = 62; // >
const DASH = 45;
const STAR = 42;
const PLUS = 43;
const DOT = 46;
const PAREN = 41; // )
const ZERO = 48;
const NINE = 57;
const BACKTICK = 96;
const TILDE = 126;
const UNDERSCORE = 95;
const BRACKET = 91; // [
const LT = 60; // <

/**
 * Why the document must not be rendered, or null when it may be. Checked in this order: size,
 * then nesting on any line, then the delimiters of any block (a run of non-blank lines).
 *
 * Lines end at "\n", "\r\n" or "\r", as they do for the renderer.
 *
 * Nesting: from the start of a line, markers are counted while they follow one another, each
 * after optional spaces or tabs: ">" (a block quote), "-", "*" or "+" followed by a space or tab,
 * and 1–9 digits with "." or ")" followed by a space or tab (list items).
 *
 * Fenced code: a fence line has at most 3 leading spaces, then 3 or more backticks (with no
 * backtick after them on the line) or 3 or more tildes. A fence line with at most 1 leading
 * space opens a fenced block that ends at a line of at most 3 spaces, at least as many of the
 * same character and nothing but spaces or tabs, or at the end of the text; the lines of such a
 * block, fence lines included, are not counted. That holds only while no line outside a fenced
 * block could have moved the renderer's idea of where fences are away from this one: a fence
 * line with 2 or 3 leading spaces (it may belong to a list item that ends before its closing
 * line) or a line with at most 3 spaces and then "<" (an HTML block, which may hold fence
 * lines). After either, every line counts. Skipping what the renderer shows would let any
 * number of delimiters through, so the check stays on the counting side when unsure.
 */
export function markdownShapeProblem(text: string): ShapeProblem | null {
  if (utf8LengthExceeds(text, MAX_DOCUMENT_BYTES)) return 'too_large';

  let tooManyDelimiters = false;
  let blockDelimiters = 0;
  // The open fenced block's character and length; 0 when none is open.
  let fenceChar = 0;
  let fenceLength = 0;
  let fencesTrusted = true;

  const length = text.length;
  let start = 0;
  while (start <= length) {
    let end = start;
    while (end < length && text.charCodeAt(end) !== LF && text.charCodeAt(end) !== CR) end++;
    const next = end < length && text.charCodeAt(end) === CR && text.charCodeAt(end + 1) === LF ? end + 2 : end + 1;

    if (containerDepth(text, start, end) > MAX_CONTAINER_DEPTH) return 'too_deep';

    if (fenceChar !== 0) {
      if (closesFence(text, start, end, fenceChar, fenceLength)) fenceChar = 0;
      if (isBlank(text, start, end)) blockDelimiters = 0;
    } else if (isBlank(text, start, end)) {
      blockDelimiters = 0;
    } else {
      const fence = fenceOpening(text, start, end);
      const indent = leadingSpaces(text, start, end);
      if (fence !== null && fencesTrusted && indent <= 1) {
        fenceChar = fence.char;
        fenceLength = fence.length;
      } else {
        if ((fence !== null && indent >= 2) || (indent <= 3 && text.charCodeAt(start + indent) === LT)) fencesTrusted = false;
        blockDelimiters += delimitersIn(text, start, end);
        if (blockDelimiters > MAX_DELIMITERS_PER_BLOCK) tooManyDelimiters = true;
      }
    }
    start = next;
  }
  return tooManyDelimiters ? 'too_many_delimiters' : null;
}

/** Whether the UTF-8 encoding of the text is longer than `limit` bytes, without encoding it. */
function utf8LengthExceeds(text: string, limit: number): boolean {
  // Every UTF-16 unit takes at least one byte and at most three.
  if (text.length > limit) return true;
  if (text.length * 3 <= limit) return false;
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff && isLowSurrogate(text.charCodeAt(i + 1))) {
      bytes += 4;
      i++;
    } else bytes += 3; // a lone surrogate is encoded as U+FFFD
    if (bytes > limit) return true;
  }
  return false;
}

const isLowSurrogate = (unit: number) => unit >= 0xdc00 && unit <= 0xdfff;
const isSpaceOrTab = (unit: number) => unit === SPACE || unit === TAB;

function containerDepth(text: string, start: number, end: number): number {
  let depth = 0;
  let i = start;
  for (;;) {
    while (i < end && isSpaceOrTab(text.charCodeAt(i))) i++;
    if (i >= end) return depth;
    const unit = text.charCodeAt(i);
    if (unit === GT) {
      i += 1;
    } else if ((unit === DASH || unit === STAR || unit === PLUS) && i + 1 < end && isSpaceOrTab(text.charCodeAt(i + 1))) {
      i += 2;
    } else {
      let digits = 0;
      while (digits < 10 && i + digits < end && isDigit(text.charCodeAt(i + digits))) digits++;
      const mark = text.charCodeAt(i + digits);
      const ordered =
        digits >= 1 && digits <= 9 && (mark === DOT || mark === PAREN) && i + digits + 1 < end && isSpaceOrTab(text.charCodeAt(i + digits + 1));
      if (!ordered) return depth;
      i += digits + 2;
    }
    depth += 1;
    // No need to read further: the line is refused already.
    if (depth > MAX_CONTAINER_DEPTH) return depth;
  }
}

const isDigit = (unit: number) => unit >= ZERO && unit <= NINE;

function isBlank(text: string, start: number, end: number): boolean {
  for (let i = start; i < end; i++) if (!isSpaceOrTab(text.charCodeAt(i))) return false;
  return true;
}

/** Spaces before the first other character, counted up to 4 (4 and more make no fence). */
function leadingSpaces(text: string, start: number, end: number): number {
  let n = 0;
  while (n < 4 && start + n < end && text.charCodeAt(start + n) === SPACE) n++;
  return n;
}

function fenceOpening(text: string, start: number, end: number): { char: number; length: number } | null {
  const indent = leadingSpaces(text, start, end);
  if (indent > 3) return null;
  const first = start + indent;
  const char = text.charCodeAt(first);
  if (char !== BACKTICK && char !== TILDE) return null;
  let run = first;
  while (run < end && text.charCodeAt(run) === char) run++;
  if (run - first < 3) return null;
  // A backtick after the run makes the line inline code, not a fence.
  if (char === BACKTICK) for (let i = run; i < end; i++) if (text.charCodeAt(i) === BACKTICK) return null;
  return { char, length: run - first };
}

function closesFence(text: string, start: number, end: number, char: number, length: number): boolean {
  const indent = leadingSpaces(text, start, end);
  if (indent > 3) return false;
  let i = start + indent;
  const first = i;
  while (i < end && text.charCodeAt(i) === char) i++;
  if (i - first < length) return false;
  for (; i < end; i++) if (!isSpaceOrTab(text.charCodeAt(i))) return false;
  return true;
}

function delimitersIn(text: string, start: number, end: number): number {
  let n = 0;
  for (let i = start; i < end; i++) {
    const unit = text.charCodeAt(i);
    if (unit === STAR || unit === UNDERSCORE || unit === TILDE || unit === BRACKET || unit === BACKTICK) n++;
  }
  return n;
}
