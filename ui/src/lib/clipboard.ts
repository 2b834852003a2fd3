import { useEffect, useRef, useState } from 'react';

export interface ClipboardEnvironment {
  readonly clipboard?: Pick<Clipboard, 'writeText'> | null;
  readonly document?: Document | null;
}

function browserClipboard(): ClipboardEnvironment {
  return {
    clipboard: typeof navigator === 'undefined' ? null : navigator.clipboard,
    document: typeof document === 'undefined' ? null : document,
  };
}

/**
 * Writes text to the clipboard: the asynchronous clipboard first, then the older copy command
 * (some web views refuse the former outside a secure context). Rejects when both fail.
 */
export async function copyText(text: string, env: ClipboardEnvironment = browserClipboard()): Promise<void> {
  try {
    if (!env.clipboard) throw new Error('no clipboard');
    await env.clipboard.writeText(text);
  } catch (first) {
    if (!env.document || !copyWithCommand(text, env.document)) throw first;
  }
}

function copyWithCommand(text: string, doc: Document): boolean {
  const area = doc.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  const previousFocus = doc.activeElement as HTMLElement | null;
  doc.body.appendChild(area);
  area.select();
  try {
    return typeof doc.execCommand === 'function' && doc.execCommand('copy');
  } catch {
    return false;
  } finally {
    area.remove();
    previousFocus?.focus?.();
  }
}

export type CopyState = 'idle' | 'copied' | 'failed';

/** How long "Copied" or the failure text stays before the button reads "Copy" again. */
export const COPY_FEEDBACK_MS = 1500;

/** Copy with feedback; a new copy restarts the feedback time. */
export function useCopy(copy: (text: string) => Promise<void> = copyText) {
  const [state, setState] = useState<CopyState>('idle');
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const run = async (text: string): Promise<void> => {
    let outcome: CopyState;
    try {
      await copy(text);
      outcome = 'copied';
    } catch {
      outcome = 'failed';
    }
    clearTimeout(timer.current);
    setState(outcome);
    timer.current = setTimeout(() => setState('idle'), COPY_FEEDBACK_MS);
  };
  return { state, copy: run };
}
