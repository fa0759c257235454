// The institution's settings (name, logo, colours) applied to a page. Every
// page calls loadSettings() at start; the colours become the design tokens'
// values, so the stylesheet itself never changes.
import { request } from './api.js';

export const DEFAULT_LOGO = '/images/kelvane-logo.png';

const colourTokens = {
  header_bg_color: '--color-header',
  header_text_color: '--color-header-ink',
  footer_bg_color: '--color-footer',
  footer_text_color: '--color-footer-ink',
};

// Only plain colour texts reach the style: a setting cannot smuggle in other CSS.
function isColour(value) {
  return typeof value === 'string' && /^(#[0-9a-f]{3,8}|rgba?\([\d\s.,%]+\)|hsla?\([\d\s.,%deg]+\)|[a-z]+)$/i.test(value.trim());
}

/** Sets the colour tokens, fills [data-setting] elements and logos. */
export function applySettings(settings, root = document) {
  const style = root.documentElement.style;
  for (const [key, token] of Object.entries(colourTokens)) {
    if (isColour(settings[key])) style.setProperty(token, settings[key].trim());
  }
  const logo = typeof settings.app_logo === 'string' && settings.app_logo.trim() ? settings.app_logo.trim() : DEFAULT_LOGO;
  for (const img of root.querySelectorAll('img[data-setting-logo]')) img.src = logo;
  for (const el of root.querySelectorAll('[data-setting]')) {
    const value = settings[el.dataset.setting];
    if (typeof value === 'string' && value.trim()) el.textContent = value;
  }
}

/**
 * Reads GET /api/settings and applies it. Never throws: a page without its
 * settings still works with the defaults. Returns the settings map ({} when
 * the server could not be read).
 */
export async function loadSettings() {
  let settings = {};
  try {
    settings = (await request('/api/settings', { redirectOn401: false })) || {};
  } catch {
    settings = {};
  }
  applySettings(settings);
  return settings;
}
