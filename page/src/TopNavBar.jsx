import { DISCORD_URL, DONATE_URL, WEBSITE_URL } from './config.js';
import { invoke } from './native.js';

// The chat service's mark: body with two eyes cut out (even-odd), one path.
const DISCORD_MARK_PATH =
  'M14 6C20 3 26 1.5 29 1L31 4.5C34 4 37 4 40 4.5L42 1C45 1.5 51 3 57 6C66 19 69 32 68 46'
  + 'C62 50 56 53 50 54L46.5 48.5C49 47.5 51.5 46.3 53.5 45C52.8 44.5 52.2 44 51.6 43.5'
  + 'C41 48.5 30 48.5 19.4 43.5C18.8 44 18.2 44.5 17.5 45C19.5 46.3 22 47.5 24.5 48.5'
  + 'L21 54C15 53 9 50 3 46C2 32 5 19 14 6Z'
  + 'M18.5 33A5.5 6 0 1 0 29.5 33A5.5 6 0 1 0 18.5 33Z'
  + 'M41.5 33A5.5 6 0 1 0 52.5 33A5.5 6 0 1 0 41.5 33Z';

async function openUrl(url) {
  try {
    await invoke('open_url', { url });
    console.log(`Opened URL: ${url}`);
  } catch (error) {
    console.error('Error opening URL:', error);
  }
}

function DiscordIcon() {
  return (
    <svg className="discord-icon" width="20" height="20" viewBox="0 0 71 55" aria-hidden="true">
      <path d={DISCORD_MARK_PATH} fill="currentColor" fillRule="evenodd" />
    </svg>
  );
}

export default function TopNavBar() {
  return (
    <nav className="top-nav-bar" aria-label="Community">
      <button type="button" className="nav-button" title="Visit our website" aria-label="Website" onClick={() => openUrl(WEBSITE_URL)}>
        🌐 WEBSITE
      </button>
      <button
        type="button"
        className="nav-button discord-button"
        title="Join our Discord community"
        aria-label="Discord"
        onClick={() => openUrl(DISCORD_URL)}
      >
        <DiscordIcon />
        DISCORD
      </button>
      <button type="button" className="nav-button" title="Support the server" aria-label="Donate" onClick={() => openUrl(DONATE_URL)}>
        ❤️ DONATE
      </button>
    </nav>
  );
}
