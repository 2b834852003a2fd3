import { useLayoutEffect, useRef } from 'react';
import { useT } from '../i18n';
import type { LogLine } from '../lib/types';

/** A log view renders at most this many lines: jobs can print thousands. */
export const LOG_WINDOW = 2000;

/** Within this distance of the bottom, new lines keep the view scrolled to the end. */
const STICK_DISTANCE_PX = 24;

/** The lines a log view shows, and how many earlier ones it leaves out. */
export function logWindow(lines: readonly LogLine[], size = LOG_WINDOW) {
  const hidden = Math.max(0, lines.length - size);
  return { hidden, shown: hidden === 0 ? lines : lines.slice(hidden) };
}

export interface LogViewProps {
  readonly lines: readonly LogLine[];
  readonly emptyText?: string;
  readonly maxHeight?: number;
  readonly label?: string;
}

export function LogView({ lines, emptyText, maxHeight = 240, label }: LogViewProps) {
  const t = useT();
  const box = useRef<HTMLDivElement>(null);
  const nearBottom = useRef(true);
  const { hidden, shown } = logWindow(lines);

  useLayoutEffect(() => {
    const element = box.current;
    if (element && nearBottom.current) element.scrollTop = element.scrollHeight;
    // Jobs append to their list in place, so its length tells that lines came.
  }, [lines, lines.length]);

  // Remembered on every scroll, so that it tells where the user was before new lines came.
  const onScroll = () => {
    const element = box.current;
    if (!element) return;
    nearBottom.current = element.scrollHeight - element.scrollTop - element.clientHeight <= STICK_DISTANCE_PX;
  };

  return (
    <div
      ref={box}
      className="log-view selectable mono"
      style={{ maxHeight }}
      onScroll={onScroll}
      role="log"
      aria-label={label}
      tabIndex={0}
    >
      {lines.length === 0 ? (
        <div className="log-empty">{emptyText ?? t('ui.log.empty')}</div>
      ) : (
        <>
          {hidden > 0 && <div className="log-truncated">{t('ui.log.truncated', { count: hidden })}</div>}
          {shown.map((entry, i) => (
            <div key={hidden + i} className={`log-line log-${entry.stream}`}>
              {entry.line}
            </div>
          ))}
        </>
      )}
    </div>
  );
}
