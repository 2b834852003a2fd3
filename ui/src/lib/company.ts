// Company settings of the build; a deployment sets them through VITE_COMPANY_* variables.

/** Shown in the header. */
export const COMPANY_DOMAIN: string = import.meta.env.VITE_COMPANY_DOMAIN || 'quillmarsh.com';

/** Opened in the browser from the header link. */
export const COMPANY_HOME_URL: string = import.meta.env.VITE_COMPANY_HOME_URL || `https://${COMPANY_DOMAIN}/`;
