export const FIRST_PAINT_FILE: string;
export function readAppNames(localesDir?: string): Record<'zh-CN' | 'en', string>;
export function firstPaintScript(names: Record<'zh-CN' | 'en', string>): string;
export function frameNames(names: Record<'zh-CN' | 'en', string>): string;
export function firstPaintLanguage(localesDir?: string): import('vite').Plugin;
