// Link addresses are build settings (VITE_DROVANTA_* in the environment of `vite build`).
// The defaults are placeholders on the reserved example.com domain.
const env = import.meta.env;

export const WEBSITE_URL = env.VITE_DROVANTA_WEBSITE_URL || 'https://drovanta.example.com/main';
export const DISCORD_URL = env.VITE_DROVANTA_DISCORD_URL || 'https://discord.example.com/invite/drovanta';
export const DONATE_URL = env.VITE_DROVANTA_DONATE_URL || 'https://drovanta.example.com/donate';
