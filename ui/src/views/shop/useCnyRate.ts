import { useEffect, useState } from 'react';
import { cnyRate, getExchangeRates, INITIAL_RATES } from './rates';

/** The yuan rate from the page-wide cache (the built-in rate until the cloud answers). */
export function useCnyRate(): number {
  const [rate, setRate] = useState(() => cnyRate(INITIAL_RATES));
  useEffect(() => {
    let live = true;
    void getExchangeRates().then((rates) => {
      if (live) setRate(cnyRate(rates));
    });
    return () => {
      live = false;
    };
  }, []);
  return rate;
}
